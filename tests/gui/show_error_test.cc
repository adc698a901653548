/*
 * Follows an error to its message box through a replaceable dialog handler, and the fallback when
 * that handler throws. A std::exception from the box is written to panic.log together with the
 * initial error and then passed on; a throw of another type is swallowed without a log entry.
 */
#include "gui/show_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <wx/defs.h>

#include "gui/dialogs.h"
#include "support/temp_dir.h"

namespace vellgui {
namespace {

// Runs in a temporary working directory, where the panic log is made.
class ShowErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDirectory = std::filesystem::current_path();
        // The log is made relative to the working directory, which belongs to the whole process,
        // so TearDown has to put the old one back.
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override {
        setDialogHandler(previous);
        std::filesystem::current_path(previousDirectory);
    }
    qvtest::TempDir folder;
    std::filesystem::path previousDirectory;
    DialogHandler previous;
};

TEST_F(ShowErrorTest, TheErrorBoxShowsTheTextAndABoxThatFailsIsLoggedAndPassedOn) {
    std::vector<DialogRequest> shown;
    // Only this first call keeps the returned handler. The later ones would return this test's own
    // lambdas, and storing those would lose the handler that TearDown restores.
    previous = setDialogHandler([&shown](const DialogRequest& r) {
        shown.push_back(r);
        return DialogAnswer{};
    });
    showError(std::runtime_error("first problem"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].text, "first problem");
    EXPECT_EQ(shown[0].style, wxOK | wxICON_ERROR);
    EXPECT_FALSE(std::filesystem::exists(folder.file("panic.log")));

    setDialogHandler(
        [](const DialogRequest&) -> DialogAnswer { throw std::logic_error("no display"); });
    try {
        showError(std::runtime_error("second problem"));
        FAIL() << "the failure to show the box was swallowed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "no display");
    }
    // Any other kind of failure while showing is swallowed.
    setDialogHandler([](const DialogRequest&) -> DialogAnswer { throw 7; });
    EXPECT_NO_THROW(showError(std::runtime_error("third problem")));

    // The whole file is compared after all three errors, so this also proves that the first and
    // third left nothing in it.
    EXPECT_EQ(
        qvtest::readFileBytes(folder.file("panic.log")),
        "An exception was thrown while trying to present an error to the user. The initial error was: "
        "second problem\nThe error during handling was: no display\n");
}

}  // namespace
}  // namespace vellgui
