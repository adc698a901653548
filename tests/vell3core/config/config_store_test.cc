/*
 * Takes the stored configuration through loading, change checks, takeover and storing, on a
 * settings root made for the tests. The first use loads the document or falls back to defaults;
 * later checks park a differing document as pending, and the active configuration stays as it is
 * until the pending one is taken over. Tests write documents from another process and then compare
 * the active and pending configurations, the stored text and the log. The state is shared by the
 * whole process: direct queries and the takeover run under configurationMutex, while copying,
 * checking and storing are called without it.
 */
#include "vell3core/config/config_store.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_test_helpers.h"
#include "math/performance_test.h"
#include "platform/cpu/cpu_info.h"
#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/registry_log.h"
#include "slib/registry_store.h"
#include "support/temp_dir.h"
#include "vell3core/config/configuration_xml.h"
#include "vell3core/config/engine_log.h"

namespace {

using vell3::Configuration;
using namespace qvtest::config;

using ConfigStore = ConfigStoreFixture;

TEST_F(ConfigStore, FirstLoadWithNothingStoredGivesAutoselectedDefaults) {
    {
        // The lock lasts only for this block, so it is released before the call below that loads.
        slib::MutexLock lock(quorl::configurationMutex());
        EXPECT_FALSE(quorl::isConfigurationLoaded());
    }
    // Asking for a copy is what triggers the load: the loaded flag is false before this line and
    // true after it.
    const Configuration active = quorl::copyActiveConfiguration();
    EXPECT_EQ(active, autoselectedDefaults());
    EXPECT_EQ(active.getCount(), 0u);
    EXPECT_TRUE(active.UseDirectSoundAutoselect);
    {
        slib::MutexLock lock(quorl::configurationMutex());
        EXPECT_TRUE(quorl::isConfigurationLoaded());
    }
    // The defaults are not written back.
    struct stat info;
    EXPECT_NE(::stat((root.path() + "/user/Software/Corvane/Speakers").c_str(), &info), 0);
    EXPECT_EQ(loggedLines(), std::vector<std::string>{autoselectLine()});
}

double failingRating() { throw slib::BadStateException("The measuring thread did not start."); }

TEST_F(ConfigStore, AFailedMeasurementStillEndsWithALoadedConfiguration) {
    // This has to be in place before the first copy, because the load measures during that call.
    hcml::performance::setRatingSource(failingRating);
    const Configuration active = quorl::copyActiveConfiguration();
    // These are the plain defaults, without the autoselected changes. A failed measurement costs
    // only the quality choice, not the load.
    Configuration defaults;
    defaults.setDefaults();
    EXPECT_EQ(active, defaults);
    {
        slib::MutexLock lock(quorl::configurationMutex());
        EXPECT_TRUE(quorl::isConfigurationLoaded());
    }
    EXPECT_EQ(loggedLines(), std::vector<std::string>{
                                 "E Quenvaris: Quality autoselection failed: The measuring thread "
                                 "did not start."});
}

// Empty text takes the same path as a missing value: no error line, just the autoselection. The
// value also stays empty, so the defaults are not written over it.
TEST_F(ConfigStore, AnEmptyValueCountsAsNothingStored) {
    writeFromAnotherProcess("");
    EXPECT_EQ(quorl::copyActiveConfiguration(), autoselectedDefaults());
    EXPECT_EQ(loggedLines(), std::vector<std::string>{autoselectLine()});
    EXPECT_EQ(storedText(), "");
}

TEST_F(ConfigStore, AStoredDocumentLoadsAsItIs) {
    const Configuration stored = userConfiguration(5);
    loadStored(stored);
    EXPECT_EQ(quorl::copyActiveConfiguration(), stored);
    // Even the autoselection line is absent when a stored document is used.
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(ConfigStore, InvalidDocumentsGiveOneErrorLineAndTheDefaults) {
    struct Case {
        std::string text;
        std::string message;
    };
    std::string withoutRenderer = textOf(userConfiguration(2));
    // Cuts one whole element, from its opening bracket through "/>". The 2 is the length of that
    // ending, and subtracting the start turns the end position into a count. What remains is
    // well-formed, so this case fails on the missing child and not in the parser.
    const std::size_t at = withoutRenderer.find("<AudioRenderer");
    withoutRenderer.erase(at, withoutRenderer.find("/>", at) + 2 - at);
    const Case cases[] = {
        {"<Configuration SelectedName=\"", "Failed to parse SXML: "},
        {"not a document at all", "Failed to parse SXML: "},
        {withoutRenderer, "Child 'AudioRenderer' not found in 'Configuration'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // A load happens once per state, so each case needs the state reset and a root of its own
        // before its text is written. Otherwise it would see the configuration of the case before.
        quorl::resetConfigurationStateForTests();
        qvtest::ScopedSettingsRoot fresh;
        writeFromAnotherProcess(c.text);
        EXPECT_EQ(quorl::copyActiveConfiguration(), autoselectedDefaults());
        const std::vector<std::string> lines = loggedLines();
        ASSERT_EQ(lines.size(), 2u);
        // Searching backwards from position 0 matches only at the start, so this is a prefix test.
        // The parser may add its own details after the prefix.
        EXPECT_EQ(lines[0].rfind("E Quenvaris: Configuration was not valid: " + c.message, 0), 0u)
            << lines[0];
        EXPECT_EQ(lines[1], autoselectLine());
        // The bad text stays where it was.
        EXPECT_EQ(storedText(), c.text);
    }
}

TEST_F(ConfigStore, AnOversizedDocumentIsNotReadAndTheLogSaysWhy) {
    // Empty elements cost the parser far more memory than their text.
    std::string huge = "<Configuration>";
    // The loop stops at the first size above the limit, so the text is too long even before the
    // closing tag. It is well-formed, which leaves its size as the only reason to refuse it.
    while (huge.size() <= static_cast<std::size_t>(vell3::kMaxConfigurationBytes))
        huge += "<a/>";
    huge += "</Configuration>";
    writeFromAnotherProcess(huge);
    EXPECT_EQ(quorl::copyActiveConfiguration(), autoselectedDefaults());
    const std::vector<std::string> lines = loggedLines();
    ASSERT_EQ(lines.size(), 2u);
    // The system's text for EFBIG is part of the line, so the log tells an oversized document from
    // other read failures.
    EXPECT_EQ(lines[0],
              "E Quenvaris: Configuration could not be read: Unable to read registry value "
              "'/Speakers/Configuration'. [" +
                  std::string(std::strerror(EFBIG)) + "]");
    EXPECT_EQ(lines[1], autoselectLine());

    // A change check ignores it as it ignores any unreadable document.
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
    EXPECT_EQ(storedText().size(), huge.size());
}

TEST_F(ConfigStore, AReadOnlyDocumentThatFailsLogsNothing) {
    Configuration readOnly = userConfiguration(2);
    // The flag is stored in the document that fails. It still takes effect and silences both the
    // error line and the autoselection line, although the autoselected defaults are used.
    readOnly.Engine.IsReadOnly = true;
    std::string text = textOf(readOnly);
    const std::size_t at = text.find("<AudioRenderer");
    text.erase(at, text.find("/>", at) + 2 - at);
    writeFromAnotherProcess(text);

    EXPECT_EQ(quorl::copyActiveConfiguration(), autoselectedDefaults());
    EXPECT_TRUE(loggedLines().empty());
}

// A check never causes the first load. With nothing loaded there is nothing to compare, so the
// document waiting in the store is neither loaded nor parked.
TEST_F(ConfigStore, CheckDoesNothingBeforeALoad) {
    writeFromAnotherProcess(textOf(userConfiguration(4)));
    quorl::checkConfigurationChange();
    slib::MutexLock lock(quorl::configurationMutex());
    EXPECT_FALSE(quorl::isConfigurationLoaded());
    EXPECT_FALSE(quorl::isConfigurationChanged());
    EXPECT_FALSE(quorl::takeOverPendingConfiguration());
}

TEST_F(ConfigStore, AnotherProcessChangesTheOrder) {
    loadStored(userConfiguration(3));
    // The store still holds the document that was loaded, so this check finds no difference.
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());

    writeFromAnotherProcess(textOf(userConfiguration(5)));
    quorl::checkConfigurationChange();
    EXPECT_TRUE(changed());
    // A check only parks the new document. The active order stays 3 until the takeover below.
    EXPECT_EQ(pending().Engine.Order, 5);
    EXPECT_EQ(quorl::copyActiveConfiguration().Engine.Order, 3);

    {
        slib::MutexLock lock(quorl::configurationMutex());
        // The takeover makes the pending configuration active and clears the changed flag in one
        // step under the lock. It returns true only when something was pending.
        EXPECT_TRUE(quorl::takeOverPendingConfiguration());
        EXPECT_FALSE(quorl::isConfigurationChanged());
        EXPECT_EQ(quorl::activeConfiguration(), userConfiguration(5));
    }
    // The document taken over is now the one to compare with, so it is not reported a second time.
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
    slib::MutexLock lock(quorl::configurationMutex());
    EXPECT_FALSE(quorl::takeOverPendingConfiguration());
}

TEST_F(ConfigStore, ANewerDocumentReplacesAPendingOne) {
    loadStored(userConfiguration(3));
    writeFromAnotherProcess(textOf(userConfiguration(4)));
    quorl::checkConfigurationChange();
    // No takeover happens between the two checks, so order 4 is replaced by order 1 and never
    // becomes active.
    writeFromAnotherProcess(textOf(userConfiguration(1)));
    quorl::checkConfigurationChange();
    EXPECT_TRUE(changed());
    EXPECT_EQ(pending().Engine.Order, 1);
}

// A document that differs from the active configuration in Diagnostic alone parks nothing.
TEST_F(ConfigStore, ADiagnosticOnlyDifferenceIsNotTakenOver) {
    loadStored(userConfiguration(3));
    Configuration diagnostic = userConfiguration(3);
    diagnostic.Engine.Diagnostic = 0;
    writeFromAnotherProcess(textOf(diagnostic));
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
}

TEST_F(ConfigStore, ABadDocumentDuringAChangeCheckIsIgnoredSilently) {
    loadStored(userConfiguration(3));
    // During a load this text would give an error line and the defaults. During a check it changes
    // nothing and logs nothing, and the same holds for the empty text below.
    writeFromAnotherProcess("<Configuration");
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
    writeFromAnotherProcess("");
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
    EXPECT_EQ(quorl::copyActiveConfiguration(), userConfiguration(3));
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(ConfigStore, AStoreDuringACheckDropsTheCheck) {
    loadStored(userConfiguration(3));
    writeFromAnotherProcess(textOf(userConfiguration(5)));

    // The check is run in its separate steps, so that a store can be placed between reading the
    // document and finishing.
    quorl::detail::ChangeCheck check;
    ASSERT_TRUE(quorl::detail::beginChangeCheck(check));
    ASSERT_TRUE(quorl::detail::readChangeCheck(check));
    EXPECT_EQ(check.fresh.Engine.Order, 5);
    // The render thread stores its own configuration in the meantime.
    EXPECT_TRUE(quorl::storeConfiguration(userConfiguration(2)));
    // The document read above, with order 5, is older than the store of order 2. Parking it now
    // would let outdated text replace the newer configuration, so finishing drops it.
    quorl::detail::finishChangeCheck(check);
    EXPECT_FALSE(changed());

    // The next check compares against the stored text: nothing to do.
    EXPECT_EQ(storedText(), textOf(userConfiguration(2)));
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
    EXPECT_EQ(quorl::copyActiveConfiguration(), userConfiguration(2));
}

TEST_F(ConfigStore, ADocumentBackToTheActiveOneWithdrawsThePendingChange) {
    // A change parked by one check and undone in the store before the render
    // thread took it over must not be taken over.
    loadStored(userConfiguration(3));
    writeFromAnotherProcess(textOf(userConfiguration(5)));
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    writeFromAnotherProcess(textOf(userConfiguration(3)));
    quorl::checkConfigurationChange();
    // Finding the active document again clears the flag and the parked configuration together, so
    // a later takeover has nothing to apply.
    EXPECT_FALSE(changed());
    slib::MutexLock lock(quorl::configurationMutex());
    EXPECT_FALSE(quorl::takeOverPendingConfiguration());
    EXPECT_EQ(quorl::activeConfiguration(), userConfiguration(3));
}

// A store does not withdraw a parked document. Order 5 stays pending although this process has
// just stored order 2.
TEST_F(ConfigStore, AStoreLeavesAPendingConfigurationAlone) {
    loadStored(userConfiguration(3));
    writeFromAnotherProcess(textOf(userConfiguration(5)));
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    EXPECT_TRUE(quorl::storeConfiguration(userConfiguration(2)));
    EXPECT_TRUE(changed());
    EXPECT_EQ(pending().Engine.Order, 5);
}

TEST_F(ConfigStore, ValuesLostInTheTextFormAreTakenOverOnce) {
    Configuration precise = userConfiguration(3);
    // The text keeps six significant digits, so 0.123456789 is written as 0.123457. The active
    // configuration keeps the full value until a check reads the text back and finds the
    // difference.
    precise.Engine.Gain = 0.123456789;
    EXPECT_TRUE(quorl::storeConfiguration(precise));
    {
        slib::MutexLock lock(quorl::configurationMutex());
        // Nothing was loaded before the store, so the store itself marks the configuration as
        // loaded. Without that, the check below would do nothing.
        EXPECT_TRUE(quorl::isConfigurationLoaded());
    }
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    EXPECT_EQ(pending().Engine.Gain, 0.123457);
    {
        slib::MutexLock lock(quorl::configurationMutex());
        quorl::takeOverPendingConfiguration();
    }
    // After the takeover the active value equals the written one, so the difference cannot come up
    // again.
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
    EXPECT_EQ(quorl::copyActiveConfiguration().Engine.Gain, 0.123457);
}

// Replaces the first speaker's X coordinate in a document's text.
std::string withFirstX(std::string text, const std::string& value) {
    // Expects a Location element with X as its first attribute, since it searches for exactly that
    // text. Only the characters up to the closing quote are replaced.
    const std::size_t at = text.find("<Location X=\"");
    const std::size_t start = at + std::strlen("<Location X=\"");
    text.replace(start, text.find('"', start) - start, value);
    return text;
}

TEST_F(ConfigStore, ANaNDocumentDoesNotBlockLaterChanges) {
    loadStored(userConfiguration(3));

    // NaN is unequal to itself, so comparing configurations alone would report a change at every
    // check. This test covers a NaN that arrives through a takeover.
    const std::string nanText = withFirstX(textOf(userConfiguration(3)), "nan");
    writeFromAnotherProcess(nanText);
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    {
        slib::MutexLock lock(quorl::configurationMutex());
        ASSERT_TRUE(quorl::takeOverPendingConfiguration());
        // The active configuration no longer equals itself.
        EXPECT_FALSE(quorl::activeConfiguration() == quorl::activeConfiguration());
    }
    // The same text again is not a change (no restart every two seconds).
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());

    // The corrected document is taken over.
    writeFromAnotherProcess(textOf(userConfiguration(4)));
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    {
        slib::MutexLock lock(quorl::configurationMutex());
        ASSERT_TRUE(quorl::takeOverPendingConfiguration());
        EXPECT_EQ(quorl::activeConfiguration(), userConfiguration(4));
    }
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());
}

// The same rule for a NaN that arrives with the first load: the unchanged document must not count
// as new, and a corrected one must still be noticed.
TEST_F(ConfigStore, ANaNLoadedAtStartDoesNotBlockLaterChanges) {
    writeFromAnotherProcess(withFirstX(textOf(userConfiguration(3)), "nan"));
    EXPECT_EQ(quorl::copyActiveConfiguration().Engine.Order, 3);
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());

    writeFromAnotherProcess(textOf(userConfiguration(2)));
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    EXPECT_EQ(pending(), userConfiguration(2));
}

// Runs `program` in a child process as a second program on the same settings
// root: its own configuration state, loaded from the store.
void runSecondProgram(const std::function<bool()>& program) {
    // The child starts with a copy of this process's memory, including its configuration state. It
    // must reset that and load from the store, or it would not act as a separate program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the destructors and exit handlers it inherited
    // from the test. Exit code 0 stands for a program that returned true.
    if (child == 0) {
        quorl::resetConfigurationStateForTests();
        quorl::ensureConfigurationLoaded();
        ::_exit(program() ? 0 : 1);
    }
    int status = 0;
    // Waiting here ensures that the child's store is finished before the test looks at the
    // settings. The exit code below is meaningful only after a normal exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

// A second application on the same settings root makes the same automatic
// choice and stores it: the document the first one watches does not change,
// even when the layout program wrote it with more digits than the driver's
// compact text keeps. A second program that stores something else is still a
// change.
TEST_F(ConfigStore, ASecondProgramStoringTheSameContentIsNoChange) {
    // This has more digits than the six that the compact text keeps, so rewriting the document
    // would change its text even with the same content.
    const std::string document = withFirstX(textOf(userConfiguration(3)), "0.866025403784438647");
    writeFromAnotherProcess(document);
    EXPECT_EQ(quorl::copyActiveConfiguration().Engine.Order, 3);
    quorl::checkConfigurationChange();
    ASSERT_FALSE(changed());

    runSecondProgram([] { return quorl::storeConfiguration(quorl::copyActiveConfiguration()); });
    // The store reports success but leaves the longer text in place, so the first program sees the
    // very document it already knows.
    EXPECT_EQ(storedText(), document);
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());

    // A real difference, order 5 instead of 3, does replace the document.
    runSecondProgram([] {
        Configuration config = quorl::copyActiveConfiguration();
        config.Engine.Order = 5;
        return quorl::storeConfiguration(config);
    });
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    EXPECT_EQ(pending().Engine.Order, 5);
}

// Within one program, storing what is already active and stored replaces
// nothing: a change check that is under way when it happens still counts.
TEST_F(ConfigStore, StoringTheActiveContentAgainDoesNotDropARunningCheck) {
    loadStored(userConfiguration(3));
    const std::string before = storedText();
    quorl::detail::ChangeCheck check;
    ASSERT_TRUE(quorl::detail::beginChangeCheck(check));
    // Unlike a store of new content, this one does not outdate the check begun above, because the
    // content is already active and stored.
    EXPECT_TRUE(quorl::storeConfiguration(quorl::copyActiveConfiguration()));
    EXPECT_EQ(storedText(), before);
    // Written after the check began but before it reads, so the read picks up order 4 and
    // finishing parks it.
    writeFromAnotherProcess(textOf(userConfiguration(4)));
    ASSERT_TRUE(quorl::detail::readChangeCheck(check));
    quorl::detail::finishChangeCheck(check);
    ASSERT_TRUE(changed());
    EXPECT_EQ(pending().Engine.Order, 4);
}

// Holds every file write of this process to a few hundred bytes, so that the
// configuration document (some kilobytes) cannot be stored while log lines
// still can.
class SmallFileLimit {
public:
    SmallFileLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write fails with an error that the store can report.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit keeps its value, so the destructor may
        // raise the soft one again without special rights.
        small.rlim_cur = 600;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SmallFileLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The handler comes back only after the limit is lifted, so the default action cannot
        // strike while the small limit is in force.
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(ConfigStore, AFailedStoreIsLoggedAndItsOldTextNotTakenOver) {
    loadStored(userConfiguration(3));
    const std::string oldText = storedText();

    // Starts as true, so that the false expected below can only come from the call.
    bool stored = true;
    {
        // The limit covers just the store. It ends with this block, before the later document is
        // written.
        SmallFileLimit limit;
        stored = quorl::storeConfiguration(userConfiguration(5));
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(storedText(), oldText);
    // The new configuration becomes active even though it could not be saved, so active and stored
    // content now differ.
    EXPECT_EQ(quorl::copyActiveConfiguration(), userConfiguration(5));
    const std::vector<std::string> lines = loggedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E Quenvaris: Configuration could not be stored", 0), 0u) << lines[0];

    // The old text left in the store is not a change.
    quorl::checkConfigurationChange();
    // The old text has order 3 and the active configuration order 5. Taking the text for a change
    // would undo what was just set. The second check shows that the old text stays ignored and is
    // not skipped just once.
    EXPECT_FALSE(changed());
    quorl::checkConfigurationChange();
    EXPECT_FALSE(changed());

    // A new document from the layout program is.
    writeFromAnotherProcess(textOf(userConfiguration(1)));
    quorl::checkConfigurationChange();
    ASSERT_TRUE(changed());
    EXPECT_EQ(pending(), userConfiguration(1));
}

TEST_F(ConfigStore, AStoreWritesTheCompactText) {
    Configuration config = userConfiguration(4);
    config.Engine.Diagnostic = 1;
    EXPECT_TRUE(quorl::storeConfiguration(config));
    EXPECT_EQ(storedText(), textOf(config));
    Configuration active = quorl::copyActiveConfiguration();
    // Diagnostic is checked on its own, because a change check does not count a difference in it
    // alone.
    EXPECT_EQ(active.Engine.Diagnostic, 1);
    EXPECT_EQ(active, config);
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(ConfigStore, DeviceListForEveryMasqueradeCombination) {
    struct Case {
        bool software;
        bool hardware;
        std::string bytes;
    };
    using namespace std::string_literals;
    // Each name ends with a zero byte and one more zero byte ends the list, so the shortest list
    // has 9 + 1 + 1 = 11 bytes. The s suffix keeps the embedded zeros, where a plain literal would
    // be cut at the first one.
    const Case cases[] = {
        {false, false, "Quenvaris\0\0"s},
        {true, false, "Quenvaris\0Generic Software\0\0"s},
        {false, true, "Quenvaris\0Generic Hardware\0\0"s},
        {true, true, "Quenvaris\0Generic Software\0Generic Hardware\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.software) + std::to_string(c.hardware));
        // The list is fixed once it has been built, so without this reset every case would get the
        // first case's list.
        quorl::resetConfigurationStateForTests();
        Configuration config = userConfiguration(3);
        config.Engine.MasqueradeAsGenericSoftware = c.software;
        config.Engine.MasqueradeAsGenericHardware = c.hardware;
        // Loaded from the store, as on first use.
        writeFromAnotherProcess(textOf(config));
        const char* list = quorl::getDeviceSpecifierList();
        // The length is given explicitly, since a string made from the pointer alone would stop
        // after the first name.
        EXPECT_EQ(std::string(list, c.bytes.size()), c.bytes);

        // Later changes do not change the list.
        config.Engine.MasqueradeAsGenericSoftware = !c.software;
        config.Engine.MasqueradeAsGenericHardware = !c.hardware;
        EXPECT_TRUE(quorl::storeConfiguration(config));
        // The same pointer must come back, so one handed out earlier stays usable. The bytes are
        // compared too, because the same buffer could have been rewritten.
        EXPECT_EQ(quorl::getDeviceSpecifierList(), list);
        EXPECT_EQ(std::string(list, c.bytes.size()), c.bytes);
    }
}

}  // namespace
