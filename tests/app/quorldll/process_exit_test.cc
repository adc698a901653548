// ctest-label: threads
// An application that leaves with a live context and playing sources, in the
// ways applications do, never takes the process down: the driver's threads
// keep running through the exit handlers and the static destructors, so
// everything they reach must still be there. Each way runs several times,
// since the threads race the exit differently each time; in the sanitizer
// build the program is sanitized too, and any report fails the test.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include "quorl/engine_test_support.h"
#include "vell3core/src/approach.h"

namespace {

const std::string kProgram = QV_EXIT_PROGRAM;
constexpr int kRuns = 6;
constexpr int kSincLow = static_cast<int>(vell3::src::Approach::SincLow);
constexpr int kSincMedium = static_cast<int>(vell3::src::Approach::SincMedium);
constexpr int kSincHigh = static_cast<int>(vell3::src::Approach::SincHigh);

struct ExitWay {
    const char* mode;
    int rate;
    int resampling;  // vell3::QuorlConfig::SRC: each sinc table in some way
};

void PrintTo(const ExitWay& way, std::ostream* out) {
    *out << way.mode << " at " << way.rate << " Hz, resampling " << way.resampling;
}

class ProcessExit : public enginetest::EngineFixture,
                    public ::testing::WithParamInterface<ExitWay> {
protected:
    // Runs the program once; returns its exit status as the shell reports it
    // and its standard error in `errors`.
    int runOnce(const ExitWay& way, std::string& errors) {
        const std::string err = root.path() + "/stderr.txt";
        const std::string command = "timeout -s KILL 60 '" + kProgram + "' " + way.mode + " " +
                                    std::to_string(way.rate) + " > /dev/null 2> '" + err + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        errors = text.str();
        return status;
    }
};

std::string describeStatus(int status) {
    if (status == -1)
        return "could not run";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

TEST_P(ProcessExit, LeavesCleanlyEveryTime) {
    const ExitWay way = GetParam();
    vell3::Configuration config = enginetest::engineConfiguration(3);
    // The decoder thread and the foldback queue take part as well.
    config.Engine.UseParallelDecoder = true;
    config.Engine.SRC = way.resampling;
    // A read-only driver keeps no generated transform, so every restart of
    // the chain generates its transform again.
    config.Engine.IsReadOnly = way.rate != 48000;
    enginetest::storeDocument(config);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        std::string errors;
        const int status = runOnce(way, errors);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeStatus(status) << "\n"
                                                                   << errors;
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:",
                                   "ThreadSanitizer", "exit_with_live_context:"}) {
            ASSERT_EQ(errors.find(report), std::string::npos) << errors;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ProcessExit,
                         ::testing::Values(ExitWay{"return", 48000, kSincMedium},
                                           ExitWay{"exit-thread", 48000, kSincHigh},
                                           ExitWay{"atexit-sleep", 48000, kSincMedium},
                                           ExitWay{"generation", 32000, kSincLow}),
                         [](const ::testing::TestParamInfo<ExitWay>& info) {
                             std::string name = info.param.mode;
                             for (char& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
