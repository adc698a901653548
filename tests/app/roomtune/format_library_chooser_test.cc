/*
 * Drives the search for a format library against real files, a redirected settings store, a
 * scripted file dialog and a recording log. A chooser test lays out candidates below a temporary
 * working directory and stored paths below /Formats, then runs the search through chooseTag() or
 * failure(). The tag inside the returned library tells which file won, while the log and the
 * settings show whether the choice was recorded. The tests at the end cover reading, writing and
 * comparing library paths on their own.
 */
#include "app/roomtune/format_library_chooser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/defs.h>

#include "gui/dialogs.h"
#include "platform/settings/settings_store.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "slib/registry_store.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "vell3core/fl/librarian_factory.h"
#include "vell3core/fl/library_files.h"
#include "vell3core/fl/pak_library_writer.h"

namespace roomtune {
namespace {

using vell3::fl::testing::libraryDocument;
using vellgui::DialogAnswer;
using vellgui::DialogHandler;
using vellgui::DialogRequest;
using vellgui::setDialogHandler;

const std::string kNoLibrary =
    "This program needs a format library to work with but could not find one. You probably need to reinstall.";

// Runs the test in its own working directory and restores the old one.
class ScopedWorkingDirectory {
public:
    // previous_ is read in the initialiser list, before the change, so that the destructor has the
    // old directory to go back to.
    explicit ScopedWorkingDirectory(const std::string& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Answers every dialog from a script and keeps the requests.
class ScriptedDialogs {
public:
    ScriptedDialogs() {
        // The handler captures this and reads answer only when a dialog opens. A test can
        // therefore change the answer between two searches, but the object must stay at its
        // address while the handler is installed.
        previous_ = setDialogHandler([this](const DialogRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    ~ScriptedDialogs() { setDialogHandler(previous_); }
    // Cancel by default, so a test that sets no answer gets a dialog that picks nothing.
    DialogAnswer answer{wxID_CANCEL, ""};
    std::vector<DialogRequest> requests;

private:
    DialogHandler previous_;
};

class ChooserTest : public ::testing::Test {
protected:
    void SetUp() override { slib::createDirectories(work_.path()); }

    // A scrambled library with that tag at path.
    void writeAfl(const std::string& path, const std::string& tag) {
        slib::createDirectories(slib::getDirectory(path));
        vell3::fl::testing::writeScrambledLibrary(path, libraryDocument("", tag));
    }
    // A packed library with that tag at path.
    void writePfl(const std::string& path, const std::string& tag) {
        // The pack writer takes an open librarian, so the document goes through a plain .dfl file
        // first. That file lies in scratch_, away from the working directory that is searched.
        const std::string source = scratch_.file(tag + ".dfl");
        slib::writeTextFile(source, libraryDocument("", tag));
        std::unique_ptr<vell3::fl::FormatLibrarian> plain(
            vell3::fl::createFormatLibrarian(source, &factory_, &quiet_, false));
        slib::createDirectories(slib::getDirectory(path));
        vell3::fl::writePakLibrary(*plain, path, vell3::strans::Binary32);
    }
    void writeBroken(const std::string& path) {
        slib::createDirectories(slib::getDirectory(path));
        slib::writeWholeFile(path, "not a library");
    }

    std::string app(const std::string& relative) const { return cwd_ + "/" + relative; }
    // The two places searched below the working directory; ufl() is tried before afl().
    std::string ufl() const { return app("ufl/formatlibrary.pfl"); }
    std::string afl() const { return app("afl/library.afl"); }

    std::string setting(const char* path) const { return store_.read(path, "<none>"); }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        for (const auto& [text, isError] : log_.lines)
            lines.push_back((isError ? "E " : "I ") + text);
        return lines;
    }

    // Exceptions pass through, so a search that fails ends the test here; failure() is the one to
    // use where that is expected.
    std::string chooseTag() {
        vell3::fl::FormatLibrarianPtr chosen = chooseFormatLibrary(factory_, log_);
        return chosen ? chosen->getTag() : "(none)";
    }
    // Catches only the exception that reports a fruitless search. "(chosen)" stands for a search
    // that succeeded and cannot be mistaken for an error text.
    std::string failure() {
        try {
            chooseFormatLibrary(factory_, log_);
        } catch (const slib::BadStateException& e) {
            return e.what();
        }
        return "(chosen)";
    }

    // The order of these members matters. root_ redirects the settings before a test touches them,
    // cwd_ and inWork_ read work_, and as destruction runs backwards the old working directory is
    // restored before work_ goes.
    qvtest::ScopedSettingsRoot root_;
    qvtest::TempDir work_;
    qvtest::TempDir scratch_;
    // Expected paths are built from this text, so the comparisons need it to spell the working
    // directory just as the chooser does.
    std::string cwd_ = work_.path();
    ScopedWorkingDirectory inWork_{work_.path()};
    ScriptedDialogs dialogs_;
    vell3::aspace::BasicAcousticFactory factory_;
    qvtest::RecordingLog log_;
    slib::NullLog quiet_;
    slib::RegistryStore store_{"Corvane", 0};
};

TEST_F(ChooserTest, PackedApplicationLibraryIsUsedAndRecorded) {
    writePfl(ufl(), "packed");
    EXPECT_EQ(chooseTag(), "packed");
    EXPECT_EQ(setting("/Formats/UFL"), ufl());
    EXPECT_EQ(setting("/Formats/AFL"), "<none>");
    EXPECT_EQ(logLines(), std::vector<std::string>{"I Changed format library to " + ufl() + "."});
    EXPECT_TRUE(dialogs_.requests.empty());
}

TEST_F(ChooserTest, ScrambledApplicationLibraryIsUsedAndRecorded) {
    writeAfl(afl(), "scrambled");
    EXPECT_EQ(chooseTag(), "scrambled");
    // An .afl file is recorded under UFL as well: the value written depends on which one was in
    // use, not on the kind of file.
    EXPECT_EQ(setting("/Formats/UFL"), afl());
    EXPECT_EQ(logLines(), std::vector<std::string>{"I Changed format library to " + afl() + "."});
}

TEST_F(ChooserTest, PackedCandidateWinsAndTheScrambledOneIsNotOpened) {
    writePfl(ufl(), "packed");
    writeBroken(afl());  // opening it would log an error
    EXPECT_EQ(chooseTag(), "packed");
    EXPECT_EQ(logLines(), std::vector<std::string>{"I Changed format library to " + ufl() + "."});
}

TEST_F(ChooserTest, BrokenCandidateIsLoggedAndTheNextOneTried) {
    writeBroken(ufl());
    writeAfl(afl(), "scrambled");
    EXPECT_EQ(chooseTag(), "scrambled");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind() with position 0 can match only at the start, which makes this a prefix check. The
    // rest of the line is the loader's own text and is left open.
    EXPECT_EQ(lines[0].rfind("E Error while loading application format library: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "I Changed format library to " + afl() + ".");
}

TEST_F(ChooserTest, BrokenConfiguredLibraryGivesWayToTheApplicationLibrary) {
    const std::string broken = scratch_.file("broken.afl");
    writeBroken(broken);
    ASSERT_TRUE(store_.write("/Formats/AFL", broken));
    writeAfl(afl(), "scrambled");
    EXPECT_EQ(chooseTag(), "scrambled");
    // AFL held the value in use, so the new path overwrites it and the next start no longer meets
    // the broken file.
    EXPECT_EQ(setting("/Formats/AFL"), afl());
    EXPECT_EQ(setting("/Formats/UFL"), "<none>");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("E Error while loading configured format library: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "I Changed format library to " + afl() + ".");
}

TEST_F(ChooserTest, ConfiguredLibraryUnderAnotherSpellingOfTheSamePathIsKept) {
    writePfl(ufl(), "packed");
    // The same path but for letter case names another file here; the
    // chooser takes the two for one library and keeps the configured one.
    const std::string configured = app("UFL/FormatLibrary.PFL");
    writePfl(configured, "configured");
    ASSERT_TRUE(store_.write("/Formats/UFL", configured));
    EXPECT_EQ(chooseTag(), "configured");
    EXPECT_EQ(setting("/Formats/UFL"), configured);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ChooserTest, DifferentValidLibrariesUseTheApplicationOneForThisRunOnly) {
    const std::string configured = scratch_.file("lib/configured.afl");
    writeAfl(configured, "configured");
    ASSERT_TRUE(store_.write("/Formats/AFL", configured));
    writeAfl(afl(), "scrambled");
    EXPECT_EQ(chooseTag(), "scrambled");
    // The configured file is valid here, so its path stays stored and no change is logged, unlike
    // with a broken configured file.
    EXPECT_EQ(setting("/Formats/AFL"), configured);
    EXPECT_EQ(setting("/Formats/UFL"), "<none>");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ChooserTest, ConfiguredLibraryAloneIsUsed) {
    const std::string configured = scratch_.file("lib/configured.afl");
    writeAfl(configured, "configured");
    ASSERT_TRUE(store_.write("/Formats/UFL", configured));
    EXPECT_EQ(chooseTag(), "configured");
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(dialogs_.requests.empty());
}

TEST_F(ChooserTest, NothingFoundAndTheDialogCancelled) {
    // No load was attempted, so the text is the bare sentence with no failures added.
    EXPECT_EQ(failure(), kNoLibrary);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    const DialogRequest& r = dialogs_.requests[0];
    EXPECT_EQ(r.kind, DialogRequest::Kind::OpenFile);
    EXPECT_EQ(r.caption, "Please Locate Format Library");
    EXPECT_EQ(r.defaultDirectory, "");
    EXPECT_EQ(r.defaultFile, "");
    EXPECT_EQ(r.wildcard, "Format Library Files (*.afl, *.pfl)|*.afl;*.pfl");
    EXPECT_EQ(r.name, "filedlg");
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(setting("/Formats/UFL"), "<none>");
}

TEST_F(ChooserTest, ConfirmedWithoutAPathCountsAsCancelled) {
    dialogs_.answer = {wxID_OK, ""};
    EXPECT_EQ(failure(), kNoLibrary);
    // A path without OK is not taken either.
    const std::string chosen = scratch_.file("chosen.afl");
    writeAfl(chosen, "chosen");
    dialogs_.answer = {wxID_CANCEL, chosen};
    EXPECT_EQ(failure(), kNoLibrary);
}

TEST_F(ChooserTest, LibraryChosenInTheDialogIsUsedAndRecorded) {
    const std::string chosen = scratch_.file("chosen.afl");
    writeAfl(chosen, "chosen");
    dialogs_.answer = {wxID_OK, chosen};
    EXPECT_EQ(chooseTag(), "chosen");
    EXPECT_EQ(setting("/Formats/UFL"), chosen);
    EXPECT_EQ(logLines(), std::vector<std::string>{"I Changed format library to " + chosen + "."});
}

TEST_F(ChooserTest, EveryFailureEndsUpInTheFinalText) {
    const std::string brokenConfigured = scratch_.file("configured.pfl");
    writeBroken(brokenConfigured);
    ASSERT_TRUE(store_.write("/Formats/UFL", brokenConfigured));
    writeBroken(ufl());
    const std::string brokenChosen = scratch_.file("chosen.dfl");
    writeBroken(brokenChosen);
    dialogs_.answer = {wxID_OK, brokenChosen};

    const std::string text = failure();
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("E Error while loading configured format library: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("E Error while loading application format library: ", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2].rfind("E Error while loading user-selected format library: ", 0), 0u)
        << lines[2];
    // The final text is the fixed sentence followed by the logged failures in the order of the
    // attempts, with a space before each one. substr(2) takes off the "E " that logLines() put in
    // front.
    EXPECT_EQ(text, kNoLibrary + " " + lines[0].substr(2) + " " + lines[1].substr(2) + " " +
                        lines[2].substr(2));
    // Nothing was found to replace it, so even a broken path stays stored.
    EXPECT_EQ(setting("/Formats/UFL"), brokenConfigured);
}

TEST_F(ChooserTest, UnreadableWorkingDirectoryMeansNoApplicationLibrary) {
    const std::string configured = scratch_.file("lib/configured.afl");
    writeAfl(configured, "configured");
    ASSERT_TRUE(store_.write("/Formats/UFL", configured));
    const std::string gone = work_.file("gone");
    slib::createDirectories(gone);
    // inGone is destroyed before the fixture's inWork_, so the process steps back into work_ first
    // and from there to the directory it started in.
    ScopedWorkingDirectory inGone(gone);
    std::filesystem::remove(gone);
    // The overload with an error code reports instead of throwing. If the system could still name
    // the removed directory, the search would run as usual and the test would prove nothing, hence
    // the check.
    std::error_code error;
    (void)std::filesystem::current_path(error);
    ASSERT_TRUE(error) << "the working directory is still readable";
    EXPECT_EQ(chooseTag(), "configured");
}

TEST(FormatLibraryPath, AflTakesPrecedenceAndTheMachineWideValueIsAFallback) {
    qvtest::ScopedSettingsRoot root;
    const slib::RegistryStore user("Corvane", 0);
    EXPECT_EQ(readFormatLibraryPath(), "");
    // The store with 0 writes the user's values, so the machine-wide one is laid down by hand as a
    // file below the redirected root.
    slib::createDirectories(root.path() + "/machine/Software/Corvane/Formats");
    slib::writeWholeFile(root.path() + "/machine/Software/Corvane/Formats/UFL",
                         "/usr/share/lib.pfl");
    EXPECT_EQ(readFormatLibraryPath(), "/usr/share/lib.pfl");
    ASSERT_TRUE(user.write("/Formats/UFL", "/home/u/lib.pfl"));
    EXPECT_EQ(readFormatLibraryPath(), "/home/u/lib.pfl");
    ASSERT_TRUE(user.write("/Formats/AFL", "/home/u/lib.afl"));
    EXPECT_EQ(readFormatLibraryPath(), "/home/u/lib.afl");
    // An empty AFL value counts as absent, so the read falls through to UFL.
    ASSERT_TRUE(user.write("/Formats/AFL", ""));
    EXPECT_EQ(readFormatLibraryPath(), "/home/u/lib.pfl");
}

TEST(FormatLibraryPath, WriteReplacesTheValueInUse) {
    qvtest::ScopedSettingsRoot root;
    const slib::RegistryStore user("Corvane", 0);
    writeFormatLibraryPath("/a.pfl");
    EXPECT_EQ(user.read("/Formats/UFL", "<none>"), "/a.pfl");
    EXPECT_EQ(user.read("/Formats/AFL", "<none>"), "<none>");
    ASSERT_TRUE(user.write("/Formats/AFL", "/old.afl"));
    // AFL is the value in use now, so it is overwritten and UFL keeps "/a.pfl". Reading prefers
    // AFL, so a path written to UFL here would have no effect.
    writeFormatLibraryPath("/b.afl");
    EXPECT_EQ(user.read("/Formats/AFL", "<none>"), "/b.afl");
    EXPECT_EQ(user.read("/Formats/UFL", "<none>"), "/a.pfl");
}

TEST(FormatLibraryPath, WriteThatCannotStoreThrows) {
    qvtest::ScopedSettingsRoot root;
    // A plain value already occupies the name that /Formats/UFL needs as its key, so the path
    // cannot be stored.
    ASSERT_TRUE(
        slib::RegistryStore("Corvane", 0).write("/Formats", "a value where the key belongs"));
    EXPECT_THROW(writeFormatLibraryPath("/a.pfl"), slib::BadStateException);
}

TEST(SamePath, CaseAndSeparatorsOnly) {
    // The comparison works on the text alone. Letter case is folded and a backslash equals a
    // slash, but nothing is resolved, so "/a//b.pfl" and "/a/../a/b.pfl" both differ from
    // "/a/b.pfl".
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } const cases[] = {
        {"C:\\Lib\\X.PFL", "c:/lib/x.pfl", true},
        {"/a/b.pfl", "/a/b.pfl", true},
        {"/a/b.pfl", "\\A\\B.PFL", true},
        {"", "", true},
        {"/a/b.pfl", "/a/b.pf", false},
        {"/a/b.pf", "/a/b.pfl", false},
        {"/a/b.pfl", "/a//b.pfl", false},
        {"/a/b.pfl", "a/b.pfl", false},
        {"/a/../a/b.pfl", "/a/b.pfl", false},
        {"/a/b.pfl", "/a:b.pfl", false},
        {"\xe9", "\xc9", false},  // only the classic locale's letters
    };
    // Both directions are run because a comparison that stops at the end of one string could
    // accept a prefix one way round and refuse it the other.
    for (const Case& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(samePath(c.b, c.a), c.same) << c.b << " | " << c.a;
    }
}

}  // namespace
}  // namespace roomtune
