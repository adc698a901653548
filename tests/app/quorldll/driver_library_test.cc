// The built driver library: its exported names, its libopenal.so.1 link, and
// an unmodified OpenAL program (Debian's openal-info) running on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/quorldll/lookup_tables.h"
#include "quorl/engine_test_support.h"

namespace {

const std::string kDriverDir = QV_DRIVER_DIR;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The comma-separated list that a report prints, wrapped and indented, on
// the lines after `heading`, joined with single spaces.
std::string listAfter(const std::string& report, const std::string& heading) {
    std::size_t at = report.find(heading + "\n");
    if (at == std::string::npos)
        return "(no " + heading + ")";
    at += heading.size() + 1;
    std::string list;
    while (at < report.size() && report.compare(at, 4, "    ") == 0) {
        const std::size_t end = std::min(report.find('\n', at), report.size());
        if (!list.empty())
            list += ' ';
        list += report.substr(at + 4, end - at - 4);
        at = end + 1;
    }
    return list;
}

class DriverLibrary : public enginetest::EngineFixture {
protected:
    // Runs a shell command with its output in a file of the test's folder.
    std::string run(const std::string& command, int* status = nullptr) {
        const std::string out = root.path() + "/output.txt";
        const int rc = std::system((command + " > '" + out + "' 2>&1").c_str());
        if (status != nullptr)
            *status = rc;
        return readText(out);
    }
};

TEST_F(DriverLibrary, ExportsExactlyTheEntryPoints) {
    int status = -1;
    const std::string listing =
        run("nm -D --defined-only '" + kDriverDir + "/libquenvaris_oal.so'", &status);
    ASSERT_EQ(status, 0) << listing;
    std::set<std::string> exported;
    std::istringstream lines(listing);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        exported.insert(name);

    std::set<std::string> expected;
    for (const quorl::NamedFunction* e = quorl::kAlcFunctionTable; e->name != nullptr; ++e)
        expected.insert(e->name);
    for (const quorl::NamedFunction* e = quorl::kAlFunctionTable; e->name != nullptr; ++e)
        expected.insert(e->name);
    EXPECT_EQ(expected.size(), 130u);
    EXPECT_EQ(exported, expected);
}

// Every handler that the driver's code registers to run at process exit, as
// "<function that registers it>: <handler>", read from its machine code: a
// call to __cxa_atexit or atexit takes the handler in %rdi.
std::vector<std::string> exitHandlersOf(const std::string& library) {
    std::vector<std::string> found;
    FILE* listing =
        ::popen(("objdump -d --no-show-raw-insn -C '" + library + "' 2>&1").c_str(), "r");
    if (listing == nullptr)
        return {"(objdump could not run)"};
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    // The symbol in the last "<...>" of a line.
    const auto lastSymbol = [](const std::string& text) {
        const std::size_t open = text.rfind(" <");
        const std::size_t close = text.rfind('>');
        return open == std::string::npos || close < open ? std::string("(none)")
                                                         : text.substr(open + 2, close - open - 2);
    };
    std::string function, handler, line;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, listing) != nullptr) {
        line += chunk;
        if (line.back() != '\n')
            continue;  // a line longer than the chunk
        line.pop_back();
        if (!line.empty() && line[0] != ' ' && endsWith(line, ">:")) {
            function = lastSymbol(line.substr(0, line.size() - 1));
            handler = "(not found)";
        } else if (line.find(",%rdi") != std::string::npos &&
                   line.find("# ") != std::string::npos) {
            handler = lastSymbol(line);
        } else if (function != "atexit" && line.find("call") != std::string::npos &&
                   (endsWith(line, "<__cxa_atexit@plt>") || endsWith(line, "<atexit>"))) {
            found.push_back(function + ": " + handler);
        }
        line.clear();
    }
    if (::pclose(listing) != 0)
        found.push_back("(objdump failed)");
    return found;
}

// The driver's threads may outlive main: a render thread keeps rendering
// while the application's exit handlers and the static destructors run. So
// nothing they reach is destroyed at exit; the only exit handlers are the
// standard streams' flush (the streams themselves are never destroyed) and
// the foldback queue's shutdown, which ends nothing that another thread reads.
TEST_F(DriverLibrary, DestroysNothingAtProcessExit) {
    const std::vector<std::string> handlers = exitHandlersOf(kDriverDir + "/libquenvaris_oal.so");
    std::string unexpected;
    bool sawStreams = false;
    for (const std::string& h : handlers) {
        const std::string handler = h.substr(h.rfind(": ") + 2);
        const bool streams = handler.rfind("std::ios_base::Init::~Init()", 0) == 0;
        if (!streams && handler != "slib::(anonymous namespace)::shutdownGlobalTaskQueue()")
            unexpected += h + "\n";
        sawStreams = sawStreams || streams;
    }
    EXPECT_EQ(unexpected, "");
    // The scan does see registrations (guards against a listing it cannot read).
    EXPECT_TRUE(sawStreams) << handlers.size() << " handlers found";
}

TEST_F(DriverLibrary, TheOpenalLinkIsTheDriver) {
    const std::filesystem::path link = kDriverDir + "/libopenal.so.1";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::equivalent(link, kDriverDir + "/libquenvaris_oal.so"));
}

TEST_F(DriverLibrary, OpenalInfoRunsOnTheDriver) {
#ifdef QV_SANITIZED
    GTEST_SKIP() << "a sanitized driver cannot be loaded into an unsanitized program";
#endif
    enginetest::storeDocument(enginetest::engineConfiguration(1));
    int status = -1;
    // The settings root of this test reaches the program through its
    // environment.
    const std::string report =
        run("LD_LIBRARY_PATH='" + kDriverDir + "' timeout 60 openal-info", &status);
    EXPECT_EQ(status, 0) << report;
    for (const char* expected :
         {"Default playback device: Quenvaris", "OpenAL renderer string: Quenvaris v2.7.4zq",
          "OpenAL version string: 1.1", "ALC_EXT_EFX", "ALC_ENUMERATE_ALL_EXT", "AL_EXT_FOLDBACK",
          "AL_EXT_STEREO_ANGLES", "EFX version: 1.1", "Max auxiliary sends: 4"}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    }
    EXPECT_EQ(report.find("Failed to set a context"), std::string::npos) << report;
    // The effects and filters it finds by probing: exactly the supported ones.
    EXPECT_EQ(listAfter(report, "Supported filters:"), "Low-pass, High-pass, Band-pass") << report;
    EXPECT_EQ(
        listAfter(report, "Supported effects:"),
        "EAX Reverb, Reverb, Chorus, Distortion, Echo, Flanger, Ring Modulator, Compressor, Equalizer, "
        "Dedicated Dialog, Dedicated LFE")
        << report;
}

}  // namespace
