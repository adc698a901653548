// The settings tool as a user meets it when a device table is wrong: a table
// it cannot read is refused and the stored one kept; a stored table that the
// driver cannot read is shown with the reason. A buffer length out of range
// is refused and the stored one kept.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

struct Answer {
    int status;
    std::string out, err;
};

// Runs the tool from the build folder named by the QV_BUILD_DIR macro; dir only receives the
// captured output. The arguments go to the shell as they are, so a caller must quote text that
// holds spaces, semicolons or line breaks.
Answer qvsettings(const qvtest::TempDir& dir, const std::string& arguments) {
    const std::string out = dir.file("out.txt");
    const std::string err = dir.file("err.txt");
    const std::string line = "'" + std::string(QV_BUILD_DIR) + "/tools/qvsettings/qvsettings' " +
                             arguments + " > '" + out + "' 2> '" + err + "'";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvtest::readFileBytes(out),
            qvtest::readFileBytes(err)};
}

// Reads the setting in the test's own process, independently of what the tool prints. An empty
// optional never equals a string, so a lost value fails the comparisons too.
std::optional<std::string> storedTable() {
    return platform::settings::findValue("System/Audio", "Devices");
}

TEST(QvSettings, RefusesATableItCannotReadAndKeepsTheStoredOne) {
    // Declared first because the direct writes and the tool runs below must all work on the same
    // scoped settings.
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    const std::string mine = "type=null; name=Mine; channels=6\n";
    platform::settings::writeValue("System/Audio", "Devices", mine);
    struct Case {
        const char* table;
        const char* reason;
    };
    const Case cases[] = {
        {"type=null; name=A\ntype=wav; name=B; chanels=6; path=/tmp/b.wav",
         "line 2: unknown key 'chanels'"},
        {"type=wave; name=A", "line 1: bad value 'wave' for 'type'"},
        {"type=wav; name=A", "line 1: a wav device needs 'path'"},
        {"# only a comment", "no device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The single quotes hand the table over as one argument, with its line break, semicolons
        // and '#' intact.
        const Answer a = qvsettings(dir, std::string("devices '") + c.table + "'");
        EXPECT_EQ(a.status, 2);
        EXPECT_NE(a.err.find(c.reason), std::string::npos) << a.err;
        EXPECT_EQ(storedTable(), mine);
    }
    const Answer good = qvsettings(dir, "devices 'type=null; name=Other'");
    EXPECT_EQ(good.status, 0) << good.err;
    // The table was passed without a final line break and is stored with one.
    EXPECT_EQ(storedTable(), "type=null; name=Other\n");
}

TEST(QvSettings, ShowingAStoredTableThatCannotBeReadSaysWhy) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    // Written directly, because the tool refuses this key when asked to store it.
    platform::settings::writeValue("System/Audio", "Devices", "type=null; name=A; chanels=2\n");
    const Answer a = qvsettings(dir, "devices");
    EXPECT_EQ(a.status, 1);
    // The unreadable table still goes to standard output unchanged; the reason goes to standard
    // error, and the exit code is 1.
    EXPECT_EQ(a.out, "type=null; name=A; chanels=2\n");
    EXPECT_NE(a.err.find("the stored device table cannot be read: line 1: unknown key 'chanels'"),
              std::string::npos)
        << a.err;

    platform::settings::writeValue("System/Audio", "Devices", "type=null; name=A\n");
    const Answer fine = qvsettings(dir, "devices");
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.err, "");
}

TEST(QvSettings, StoresABufferLengthInRangeAndRefusesOthers) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    const Answer stored = qvsettings(dir, "buffer 512");
    ASSERT_EQ(stored.status, 0) << stored.err;
    // The values just beyond each end, trailing letters, a number too large for 32 bits, a blank
    // argument and a surplus argument must all get the same message.
    for (const char* bad : {"63", "16385", "512x", "99999999999", "' '", "512 3"}) {
        SCOPED_TRACE(bad);
        const Answer a = qvsettings(dir, std::string("buffer ") + bad);
        EXPECT_EQ(a.status, 2);
        EXPECT_NE(a.err.find("the buffer length is 64 to 16384 frames"), std::string::npos)
            << a.err;
    }
    // Both ends of the range are accepted. 512 comes last because the final query expects to find
    // it stored.
    for (const char* good : {"64", "16384", "512"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(qvsettings(dir, std::string("buffer ") + good).status, 0);
    }
    EXPECT_EQ(qvsettings(dir, "buffer").out, "Buffer: 512 frames\n");
}

}  // namespace
