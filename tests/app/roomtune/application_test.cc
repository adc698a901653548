/*
 * Takes the Application through start, layout change, apply, report and exit, and checks the
 * dialogs, the stored configuration and the device's speaker setting at each stage. The tests
 * share the ProgramFixture's state: a settings store under root, the recorded dialogs, the queued
 * answers and the program object in app. makeApplication leaves the call of OnInit to the test,
 * while startedApplication gives a program that is already up. Where a test starts a second
 * program on the same store, app.reset() ends the first one beforehand. The last test runs the
 * built program as a child process instead.
 */
#include "app/roomtune/application.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/roomtune/roomtune_test_support.h"
#include "slib/conversions.h"
#include "slib/single_instance.h"
#include "vell3core/config/configuration_xml.h"
#include "vell3core/decoder/decoder_preparation.h"
#include "vell3core/fl/conversion.h"

namespace roomtunetest {
namespace {

using roomtune::Application;

const std::string kDenied = "Change Windows Speaker Layout";

// Runs a command, returning its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
    // popen hands the command to the shell, so a command may carry redirections; only what it
    // writes to standard output comes through the pipe.
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t n;
    // fread gives a short count for the last block and 0 at the end, so each pass appends just the
    // bytes that were read.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose waits for the command and returns a wait status, not the exit code: on Linux an exit
    // code of 1 arrives as 256. A shell that did not exit normally is reported as -1.
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class ApplicationTest : public ProgramFixture {};

TEST_F(ApplicationTest, AnUnknownOptionEndsTheStartWithItsErrorBox) {
    // "-rx" shows that a known letter does not excuse the unknown one after it, and the box must
    // name 'x', the last character. "-R" shows that the letters are case sensitive.
    for (const std::wstring option : {L"-x", L"-rx", L"-R"}) {
        // The record grows over the whole test, so it is emptied for the count of one to hold in
        // each pass.
        dialogs.clear();
        Application& a = makeApplication({option});
        EXPECT_FALSE(a.OnInit());
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].caption, "Error");
        EXPECT_EQ(dialogs[0].text,
                  std::string("Unknown parameter '-") + static_cast<char>(option.back()) + "'.");
        EXPECT_EQ(dialogs[0].style, wxOK | wxICON_ERROR);
        app.reset();
    }
}

TEST_F(ApplicationTest, WithoutALibraryAndTheDialogCancelledTheStartEnds) {
    // Overwrites the stored library entry, so that the start has to ask for a library with a file
    // dialog.
    store.write("/Formats/AFL", "");
    answers = {wxID_CANCEL};
    Application& a = makeApplication();
    EXPECT_FALSE(a.OnInit());
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].kind, vellgui::DialogRequest::Kind::OpenFile);
    EXPECT_EQ(dialogs[1].caption, "Error");
    // Compares only the beginning of the text; whatever follows these two sentences is left open.
    EXPECT_EQ(dialogs[1].text.rfind(
                  "This program needs a format library to work with but could not find one. "
                  "You probably need to reinstall.",
                  0),
              0u);
}

TEST_F(ApplicationTest, ASecondInstanceEndsSilently) {
    // Must stay alive until the end of the test: the start below has to find it, and it receives
    // the message that the second instance leaves.
    slib::SingleInstance first("Layout", "Front");
    Application& a = makeApplication({L"-r"});
    EXPECT_FALSE(a.OnInit());
    EXPECT_TRUE(dialogs.empty());
    std::string message;
    // The second instance shows nothing itself but hands "Front" to the first one before it ends.
    EXPECT_TRUE(first.takeMessage(message));
    EXPECT_EQ(message, "Front");
}

TEST_F(ApplicationTest, DecliningUserModeEndsAtOnceAndLeavesTheSettingsUntouched) {
    vell3::Configuration stored = qvtest::config::autoselectedDefaults();
    // This one flag, switched off in otherwise autoselected defaults, is what brings up the user
    // mode question at the start.
    stored.UseDirectSoundAutoselect = false;
    ASSERT_TRUE(vell3::writeConfigurationXml(qvtest::config::textOf(stored)));
    // Taken after the configuration is written, so the comparison at the end covers that value
    // along with the rest of the tree.
    const auto before = snapshot(root.path());
    answers = {wxCANCEL};
    Application& a = makeApplication();
    // Declining does not make OnInit return false. It leaves by an Ended exception that carries
    // the exit status, so coming back from OnInit at all is a failure.
    try {
        a.OnInit();
        FAIL() << "the program went on";
    } catch (const Ended& e) {
        EXPECT_EQ(e.status, 0);
    }
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "User Mode");
    EXPECT_EQ(dialogs[0].text, roomtune::kUserModeQuestion);
    EXPECT_EQ(dialogs[0].style, wxOK | wxCANCEL);
    EXPECT_EQ(snapshot(root.path()), before);
}

TEST_F(ApplicationTest, AcceptingUserModeSetsTheFlagInTheEditedConfigurationOnly) {
    vell3::Configuration stored = qvtest::config::autoselectedDefaults();
    stored.UseDirectSoundAutoselect = false;
    ASSERT_TRUE(vell3::writeConfigurationXml(qvtest::config::textOf(stored)));
    Application& a = startedApplication();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(a.editedConfiguration.UseDirectSoundAutoselect);
    // The saved configuration mirrors the store, so the flag reaches it only when the
    // configuration is applied.
    EXPECT_FALSE(a.savedConfiguration.UseDirectSoundAutoselect);
    ASSERT_TRUE(a.findCurrentLayout());
    EXPECT_EQ(a.editedConfiguration.SelectedName, "Stereo");
}

TEST_F(ApplicationTest, AnEmptyStoreGivesAutoselectedDefaultsAndAnUnreadableOneIsLogged) {
    Application& a = startedApplication();
    EXPECT_TRUE(dialogs.empty());
    // Nothing was read, so the saved side has no layouts, while the edited side has already been
    // given Stereo.
    EXPECT_EQ(a.savedConfiguration.getCount(), 0u);
    EXPECT_EQ(a.editedConfiguration.SelectedName, "Stereo");
    EXPECT_NE(a.editedConfiguration, a.savedConfiguration);

    app.reset();
    // Text that is not well formed, so the next start finds a value but cannot read it.
    ASSERT_TRUE(vell3::writeConfigurationXml("(Configuration"));
    startedApplication();
    bool logged = false;
    // A line starts with its level letter, E for an error; what stands between that letter and the
    // message is not checked.
    for (const std::string& line : qvtest::config::loggedLines())
        logged = logged || (line.find("E") == 0 &&
                            line.find(": Failed to read configuration: ") != std::string::npos);
    EXPECT_TRUE(logged);
}

TEST_F(ApplicationTest, ApplyStoresTheDocumentAndAFailedStoreKeepsTheSavedConfiguration) {
    Application& a = startedApplication();
    ASSERT_TRUE(a.applyConfiguration());
    EXPECT_EQ(a.savedConfiguration, a.editedConfiguration);
    EXPECT_EQ(vell3::readConfigurationXml(), qvtest::config::textOf(a.editedConfiguration));

    // A folder where the value should be: the store cannot write it.
    const vell3::Configuration saved = a.savedConfiguration;
    // Picks an order that differs from the current one: 1 becomes 2, anything else becomes 1.
    // Without a difference the last check would pass even if the failed apply had copied the
    // edited configuration.
    a.editedConfiguration.Engine.Order = a.editedConfiguration.Engine.Order == 1 ? 2 : 1;
    const std::string value = root.path() + "/user/Software/Corvane/Speakers/Configuration";
    // The value is a plain file in the store. The folder that takes its place has an entry of its
    // own, so it cannot be replaced by a file or removed as an empty folder.
    std::filesystem::remove(value);
    std::filesystem::create_directories(value + "/blocked");
    try {
        a.applyConfiguration();
        FAIL() << "no failure";
    } catch (const slib::BadStateException& e) {
        EXPECT_STREQ(e.what(), "Failed to store the configuration.");
    }
    // The saved configuration may follow the edited one only after the store has succeeded.
    EXPECT_EQ(a.savedConfiguration, saved);
}

TEST_F(ApplicationTest, ARefusedSpeakerSettingIsExplainedAndNothingIsStored) {
    // The device's speakers are fixed, so the request for setting 6 below is refused.
    pipetest::setDeviceTable(
        "type=null; name=Living room; clock=virtual; channels=2; speakers=fixed\n");
    Application& a = startedApplication();
    const std::int32_t remembered = a.rememberedSetting;
    // The second argument asks for the setting to be remembered as well; a refusal must leave the
    // remembered one alone even so.
    EXPECT_FALSE(a.setWindowsSpeakerLayout(6, true));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, kDenied);
    EXPECT_EQ(dialogs[0].style, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(dialogs[0].text, a.layoutDeniedMessage(6));
    EXPECT_EQ(a.rememberedSetting, remembered);
}

TEST_F(ApplicationTest, TheRefusalTextNamesBothSettingsAndItsParagraphs) {
    Application& a = startedApplication();
    // The device is still at its stereo start setting, so the 7.1 paragraph can come only from the
    // requested setting 8.
    const std::string text = a.layoutDeniedMessage(8);
    EXPECT_EQ(
        text.rfind(
            "You cannot change to this Quenvaris layout without changing your Windows speaker layout."
            "\n\nCurrently, your Windows speaker layout is set to '",
            0),
        0u);
    EXPECT_NE(text.find(" Windows may support two versions of 7.1."), std::string::npos);
    EXPECT_EQ(text.find("two versions of 5.1"), std::string::npos);
    EXPECT_NE(text.find("the following Quenvaris layouts are available:\n\n\tStereo\n"),
              std::string::npos);
    const std::string tail =
        "\n\nWindows speaker layout settings are found in the 'Sound' section of Windows Control panel. On Windows "
        "Vista or later, select your current playback device and click 'Configure'. You may need to restart this "
        "program after making changes.";
    // Compares the end of the text, which must close with this paragraph whichever paragraphs come
    // before it.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(a.layoutDeniedMessage(7).find("two versions of 5.1"), std::string::npos);
}

TEST_F(ApplicationTest, ExitRestoresTheRememberedSettingButNeverAnUnknownOne) {
    Application& a = startedApplication();
    using audiopipe::directsound::AdaptiveDirectSoundFramework;
    // The start remembers the setting it finds on the device, here 2.
    ASSERT_EQ(a.rememberedSetting, 2);
    // With false the device changes but the remembered setting stays 2, which is why OnExit puts 2
    // back.
    ASSERT_TRUE(a.setWindowsSpeakerLayout(6, false));
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 6);
    EXPECT_EQ(a.OnExit(), 0);
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 2);

    ASSERT_TRUE(a.setWindowsSpeakerLayout(6, true));  // applied: kept at exit
    EXPECT_EQ(a.OnExit(), 0);
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 6);

    // 0 stands for an unknown setting. OnExit must then leave the device as it is, so the 2 set
    // next survives.
    a.rememberedSetting = 0;
    ASSERT_TRUE(a.setWindowsSpeakerLayout(2, false));
    EXPECT_EQ(a.OnExit(), 0);
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 2);
}

TEST_F(ApplicationTest, TheRendererVersionComesFromTheDriverThroughTheRouter) {
    // Only made, not started: asking for the version does not depend on OnInit.
    Application& a = makeApplication();
    const slib::Version v = a.getRendererVersion();
    EXPECT_EQ(v.major, 2);
    EXPECT_EQ(v.minor, 7);
    EXPECT_EQ(v.patch, 4);
    EXPECT_EQ(v.tag, "");

    // Points the driver library at a file that does not exist. The call must fail although the one
    // before succeeded, so an earlier answer may not be reused.
    qvtest::ScopedEnv missing(platform::openal::kDriverLibraryVariable, root.path() + "/none.so");
    try {
        a.getRendererVersion();
        FAIL() << "no failure";
    } catch (const slib::BadStateException& e) {
        EXPECT_STREQ(e.what(), roomtune::kVersionUnknownMessage);
    }
}

TEST_F(ApplicationTest, AStoredConfigurationBecomesTheSavedOne) {
    ASSERT_TRUE(startedApplication().applyConfiguration());
    app.reset();
    Application& a = startedApplication();
    // A stored layout that still fits needs no replacement, so both sides are equal here, unlike
    // after a start on an empty store.
    EXPECT_EQ(a.savedConfiguration, a.editedConfiguration);
    EXPECT_EQ(qvtest::config::textOf(a.savedConfiguration), qvtest::config::storedText());
}

TEST_F(ApplicationTest, AnInvalidStoredLayoutIsReplacedAtStartAndTheReasonLogged) {
    Application& first = startedApplication();
    // findCurrentLayout points into the edited configuration, so the change made through it is
    // what the apply then stores.
    first.findCurrentLayout()->Method = "nomethod";
    ASSERT_TRUE(first.applyConfiguration());
    app.reset();

    Application& a = startedApplication();
    EXPECT_TRUE(dialogs.empty());
    const vell3::spk::LayoutPtr layout = a.findCurrentLayout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->getName(), "Stereo");
    EXPECT_FALSE(layout->Method.empty());  // rebuilt from the library
    EXPECT_NE(layout->Method, "nomethod");
    EXPECT_NO_THROW(a.validateLayout());
    const std::string reason =
        "Speaker Layout: Layout set because: The speaker layout is not valid: A decoder method has not been "
        "selected.";
    int lines = 0;
    // The reason is matched at the end of the line, since the level and other text precede it. The
    // length test comes first because the subtraction would wrap around on a shorter line.
    for (const std::string& line : qvtest::config::loggedLines())
        if (line.size() >= reason.size() &&
            line.compare(line.size() - reason.size(), reason.size(), reason) == 0)
            lines += line[0] == 'I' ? 1 : 100;
    EXPECT_EQ(lines, 1);
}

TEST_F(ApplicationTest, TheRefusalParagraphsFollowTheCurrentAndTheRequestedSetting) {
    struct Case {
        // Not the same numbering as the requested setting: 9 is 5.1 (ITU) here but 7.1 (Wide) as a
        // request, and 7 is 7.1 (Wide) here while a request for 7 brings the 5.1 paragraph.
        std::uint32_t windows;  // the speaker configuration Windows reports
        std::int32_t requested;
        bool fiveOne;
        bool sevenOne;
        bool layouts;  // the library has layouts of the current setting
    };
    const Case cases[] = {
        {9, 8, true, true, true},     // 5.1 (ITU) now, 7.1 asked for
        {6, 2, true, false, true},    // 5.1 now
        {7, 2, false, true, true},    // 7.1 (Wide) now
        {8, 5, false, true, true},    // 7.1 now
        {4, 6, true, false, true},    // 5.1 asked for
        {4, 9, false, true, true},    // 7.1 (Wide) asked for
        {4, 5, false, false, true},   // neither
        {0, 2, false, false, false},  // Unknown: no layout fits it
    };
    Application& a = startedApplication();
    for (const Case& c : cases) {
        // Changed under the running program, so the message has to read the current setting at
        // each call rather than use the one found at the start.
        pipetest::setSpeakerSetting(c.windows);
        const std::string text = a.layoutDeniedMessage(c.requested);
        const std::string label = std::to_string(c.windows) + " -> " + std::to_string(c.requested);
        EXPECT_EQ(text.find(" Windows may support two versions of 5.1.") != std::string::npos,
                  c.fiveOne)
            << label;
        EXPECT_EQ(text.find(" Windows may support two versions of 7.1.") != std::string::npos,
                  c.sevenOne)
            << label;
        EXPECT_EQ(text.find("the following Quenvaris layouts are available:") != std::string::npos,
                  c.layouts)
            << label;
        // The hint about this ending belongs to the list of layouts, so the two appear or stay
        // away together.
        EXPECT_EQ(text.find("with the ending '(Compat.)'") != std::string::npos, c.layouts)
            << label;
        EXPECT_NE(text.find("Windows speaker layout settings are found in the 'Sound' section"),
                  std::string::npos)
            << label;
    }
}

TEST_F(ApplicationTest, ApplyRemembersTheSpeakerSettingThatTheLayoutNeeds) {
    using audiopipe::directsound::AdaptiveDirectSoundFramework;
    Application& a = startedApplication();
    ASSERT_EQ(a.rememberedSetting, 2);
    // As choosing the Quad layout in the window does.
    ASSERT_TRUE(a.setWindowsSpeakerLayout(5, false));
    // Selects Quad by name in the edited configuration only; the remembered setting stays 2 until
    // the apply.
    vell3::autoselectLayout(a.frameworks, *a.librarian, a.editedConfiguration, a.log, false,
                            "Quad");
    ASSERT_EQ(a.editedConfiguration.SelectedName, "Quad");
    ASSERT_EQ(a.rememberedSetting, 2);

    ASSERT_TRUE(a.applyConfiguration());
    // The remembered setting moves from 2 to 5, so that leaving the program no longer undoes the
    // change the stored layout relies on.
    EXPECT_EQ(a.rememberedSetting, 5);
    // Changed elsewhere before the program ends: exit puts the applied one back.
    pipetest::setSpeakerSetting(ds::kSpeakerStereo);
    EXPECT_EQ(a.OnExit(), 0);
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 5);
}

TEST_F(ApplicationTest, TheReportAppliesAChangedLayoutAndTimesTheFiltersAt48kHz) {
    Application& a = startedApplication();
    ASSERT_TRUE(a.applyConfiguration());
    const std::string stereo = qvtest::config::storedText();
    // printReport writes to standard output, so each run is captured and returned as text.
    auto report = [&a] {
        testing::internal::CaptureStdout();
        a.printReport();
        return testing::internal::GetCapturedStdout();
    };
    // Nothing to change: nothing is stored.
    const std::string same = report();
    // Compared from "Pipe: " onwards, as other output may come first.
    EXPECT_EQ(
        same.substr(same.find("Pipe: ")),
        "Pipe: Primary Sound Driver\nChannels: 2\nConversion: fsa1->stereo(maxre,lossy)\nLength: "
        "instant\n");
    EXPECT_EQ(qvtest::config::storedText(), stereo);

    // Windows now has Quad: the report selects the Quad layout (whose dual-band
    // decoder has filters) and stores it before it prints.
    ASSERT_TRUE(a.setWindowsSpeakerLayout(5, false));
    const std::string quad = report();
    EXPECT_EQ(a.editedConfiguration.SelectedName, "Quad");
    EXPECT_EQ(qvtest::config::storedText(), qvtest::config::textOf(a.editedConfiguration));
    EXPECT_EQ(a.savedConfiguration, a.editedConfiguration);

    slib::NullLog quiet;
    // The preparation gets a copy, so nothing it does to the configuration can reach the
    // application's own.
    vell3::Configuration copy = a.editedConfiguration;
    vell3::PreparedDecoder prepared;
    vell3::prepareDecoder(*a.librarian, quiet, copy, a.frameworks, quiet, 1.0, prepared);
    const std::uint32_t taps = prepared.transform.filterLength();
    ASSERT_GT(taps, 1u);
    // Makes sure the check below can tell the two rates apart. With 480 taps, for example, 48 kHz
    // gives 10 ms and 44.1 kHz about 10.9 ms; if both were printed alike, a wrong rate would go
    // unnoticed.
    ASSERT_NE(slib::formatDuration(taps / 48000.0), slib::formatDuration(taps / 44100.0));
    EXPECT_EQ(quad.substr(quad.find("Pipe: ")),
              "Pipe: Primary Sound Driver\nChannels: 4\nConversion: " +
                  vell3::fl::Conversion::describe(prepared.conversion) +
                  "\nLength: " + slib::formatDuration(taps / 48000.0) + "\n");
}

TEST_F(ApplicationTest, TheProgramReportsTheDecoderAndASecondInstancePrintsNothing) {
    // Standard error is dropped, so only the report's own stream is compared.
    const std::string command = std::string(QV_ROOMTUNE) + " -r 2>/dev/null";
    const auto [out, status] = run(command);
    EXPECT_EQ(status, 0);
    const std::string expected =
        "Pipe: Primary Sound Driver\nChannels: 2\nConversion: fsa1->stereo(maxre,lossy)\nLength: instant\n";
    // Keeps the subtraction in the next check from wrapping around when the output is too short,
    // and shows that output.
    ASSERT_GE(out.size(), expected.size()) << out;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);

    // Held by this process while the child runs, so the instance check has to work between
    // processes. The child then ends with a failing status and no report.
    slib::SingleInstance first("Layout", "Front");
    const auto [second, secondStatus] = run(command);
    EXPECT_EQ(second, "");
    EXPECT_NE(secondStatus, 0);
}

}  // namespace
}  // namespace roomtunetest
