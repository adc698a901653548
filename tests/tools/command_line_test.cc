// Every tool and script answers its command line the same way: an option it
// does not take is named on standard error with the usage and status 2;
// --help prints the usage on standard output with status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/temp_dir.h"

namespace {

// What one run left behind: its exit status, or -1 when the shell did not exit normally, and its
// two output streams kept apart.
struct Answer {
    int status;
    std::string out, err;
};

const std::string kBuildDir = QV_BUILD_DIR;
const std::string kSourceDir = QV_SOURCE_DIR;

// Runs the command through the shell and waits for it. The argument goes in unquoted, so
// "--sanitize memory" reaches the program as two words. The redirections truncate out.txt and
// err.txt, so one dir serves several calls without old output showing through.
Answer ask(const qvtest::TempDir& dir, const std::string& command, const std::string& argument) {
    const std::string out = dir.file("out.txt");
    const std::string err = dir.file("err.txt");
    // No display: a tool must answer its command line before any GUI starts.
    const std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 " + command + " " +
                             argument + " > '" + out + "' 2> '" + err + "' < /dev/null";
    const int status = std::system(line.c_str());
    // A command that outlives the 60 seconds is stopped by timeout, which then exits with 124, so
    // a hang fails the status checks instead of blocking the suite.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvtest::readFileBytes(out),
            qvtest::readFileBytes(err)};
}

struct Tool {
    const char* name;     // as it names itself in messages
    std::string command;  // how to run it
    bool needsSystemOpenal;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the tool's name for a
// failing parameter instead of its raw bytes.
void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

// The single quotes are part of the result, so a build path with spaces stays one word in the
// shell line that ask builds.
std::string built(const std::string& path) { return "'" + kBuildDir + "/" + path + "'"; }
std::string script(const std::string& name) {
    return "bash '" + kSourceDir + "/scripts/" + name + "'";
}

class CommandLine : public ::testing::TestWithParam<Tool> {
protected:
    // A skip in SetUp also keeps the test body from running, so ask is not called for a program
    // this build does not have.
    void SetUp() override {
        if (GetParam().needsSystemOpenal && !QV_HAVE_SYSTEM_OPENAL_PROGRAMS)
            GTEST_SKIP() << "built without the system's OpenAL headers";
    }
    // Built anew for each test. The tool sees this root because it inherits the environment
    // variable that the member sets.
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
};

// The first line of a usage text, whatever its capitalisation.
bool startsWithUsage(const std::string& text) {
    return text.rfind("usage: ", 0) == 0 || text.rfind("Usage: ", 0) == 0;
}

TEST_P(CommandLine, AnUnknownOptionIsNamedWithTheUsageAndStatus2) {
    const Answer a = ask(dir, GetParam().command, "--bogus");
    EXPECT_EQ(a.status, 2) << a.err;
    EXPECT_EQ(a.out, "");
    const std::string first = std::string(GetParam().name) + ": unknown option '--bogus'\n";
    // Only the start is compared, because the usage follows on the same stream.
    EXPECT_EQ(a.err.substr(0, first.size()), first) << a.err;
    // substr throws when its start lies past the end. With an empty a.err and the 32 characters
    // expected for qvlib, min gives 0, so the check fails on an empty text and prints it instead
    // of ending in an exception.
    EXPECT_TRUE(startsWithUsage(a.err.substr(std::min(first.size(), a.err.size())))) << a.err;
}

TEST_P(CommandLine, HelpPrintsTheUsageOnStandardOutput) {
    const Answer a = ask(dir, GetParam().command, "--help");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(startsWithUsage(a.out)) << a.out;
    EXPECT_EQ(a.err, "");
    // The usage names the tool it belongs to.
    EXPECT_NE(a.out.find(GetParam().name), std::string::npos) << a.out;
}

INSTANTIATE_TEST_SUITE_P(
    ToolsAndScripts, CommandLine,
    ::testing::Values(Tool{"dsprobe", built("tools/dsprobe/dsprobe"), false},
                      Tool{"qvlib", built("tools/qvlib/qvlib"), false},
                      Tool{"qvsettings", built("tools/qvsettings/qvsettings"), false},
                      Tool{"qvlibbuild", built("tools/libbuilder/qvlibbuild"), false},
                      Tool{"enginesoak", built("tools/enginesoak/enginesoak"), false},
                      Tool{"qvlevels", built("tools/qvlevels/qvlevels"), false},
                      Tool{"roomtune_shots", built("tools/roomtune_shots/roomtune_shots"), false},
                      Tool{"qvdemo", built("tools/qvdemo/qvdemo"), true},
                      Tool{"alscenebench", built("tools/alscenebench/alscenebench"), true},
                      Tool{"scripts/test", script("test"), false},
                      Tool{"scripts/run", script("run"), false},
                      Tool{"scripts/demo", script("demo"), false}),
    [](const ::testing::TestParamInfo<Tool>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "scripts/test"
        // becomes "scripts_test". The results must also stay unique within the suite.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name;
    });

// Operands a tool does not take are refused too, not run anyway.
TEST(CommandLineOperands, StrayWordsAreRefusedWithStatus2) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    struct Case {
        std::string command, arguments, message;
    };
    // Each message is a prefix of the expected error text, so "enginesoak: bad value" leaves the
    // rest open. The same option can fail in two ways: idle knows --buffer but refuses 32, while
    // soak does not know --buffer at all.
    const Case cases[] = {
        {script("test"), "sanitize", "scripts/test: unknown argument 'sanitize'"},
        {script("test"), "--sanitize memory", "scripts/test: --sanitize takes"},
        {script("test"), "-R", "scripts/test: '-R' needs a value"},
        {script("run"), "now", "scripts/run: unknown argument 'now'"},
        {built("tools/dsprobe/dsprobe"), "lst", "dsprobe: unknown command 'lst'"},
        {built("tools/qvsettings/qvsettings"), "order --bogus",
         "qvsettings: unknown option '--bogus'"},
        {built("tools/libbuilder/qvlibbuild"), "--register", "qvlibbuild: --register takes"},
        {built("tools/enginesoak/enginesoak"), "soak --trials 5",
         "enginesoak: unknown option '--trials'"},
        {built("tools/enginesoak/enginesoak"), "soak --sources many", "enginesoak: bad value"},
        {built("tools/enginesoak/enginesoak"), "idle --buffer 32", "enginesoak: bad value"},
        {built("tools/enginesoak/enginesoak"), "soak --buffer 256",
         "enginesoak: unknown option '--buffer'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.arguments);
        const Answer a = ask(dir, c.command, c.arguments);
        EXPECT_EQ(a.status, 2);
        // rfind with position 0 can match only at the very start, so nothing may be printed ahead
        // of the message.
        EXPECT_EQ(a.err.rfind(c.message, 0), 0u) << a.err;
    }
}

}  // namespace
