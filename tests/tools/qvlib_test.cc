// Runs the library tool on small libraries in a temporary folder.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "slib/files.h"
#include "support/temp_dir.h"
#include "vell3core/fl/library_files.h"
#include "vell3core/strans/transform_files.h"

namespace {

using vell3::fl::testing::conversionElement;
using vell3::fl::testing::libraryDocument;
using vell3::fl::testing::scanTree;
using vell3::fl::testing::testTransform;
using vell3::fl::testing::transformElement;

// status holds the program's exit code, or -1 when the shell ended in some other way, such as by a
// signal. out and err hold everything the run wrote, byte for byte.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the program through the shell from inside the temporary folder, so relative library names
// in args resolve there and messages quote them as typed. args goes in unquoted and the shell
// splits it into words. Each run truncates the same out.txt and err.txt, but their contents are
// read before returning, so an earlier ToolRun stays valid after a later run.
ToolRun qvlib(const qvtest::TempDir& dir, const std::string& args) {
    // The program sits in the build tree beside tests/, where this test runs.
    const std::string exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
        "/tools/qvlib/qvlib";
    const std::string out = dir.file("out.txt");
    const std::string err = dir.file("err.txt");
    const std::string cmd =
        "cd '" + dir.path() + "' && '" + exe + "' " + args + " > '" + out + "' 2> '" + err + "'";
    // std::system gives back a wait status, not an exit code, so it has to pass through WIFEXITED
    // and WEXITSTATUS before a test can compare it with 1 or 2.
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvtest::readFileBytes(out),
            qvtest::readFileBytes(err)};
}

class QvLib : public ::testing::Test {
protected:
    void SetUp() override {
        // One conversion has a stored 48000 transform and the other has none. The empty one is
        // what gives "rates: none" in the listing and the "cannot be provided" error.
        slib::writeTextFile(
            dir.file("std.dfl"),
            libraryDocument(conversionElement("mono", "stereo",
                                              transformElement(48000, "mono_stereo_basic_48000")) +
                            conversionElement("stereo", "quad", "")));
        // The file's stem repeats the name in the library's transform element; change both
        // together.
        vell3::strans::saveTransformFile(dir.file("mono_stereo_basic_48000.gtrn"),
                                         testTransform(48000, 1, 2), vell3::strans::Binary32);
    }
    qvtest::TempDir dir;
};

TEST_F(QvLib, ListsFormatsMethodsConversionsAndRates) {
    const ToolRun r = qvlib(dir, "list std.dfl");
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, so order, indentation and counts all matter. Quad is listed as a
    // format although its only conversion has no rates.
    EXPECT_EQ(r.out,
              "Library 'std' (std.dfl)\n"
              "Formats (3):\n"
              "  mono  \"Mono\"  Mono, 1 channel, layout\n"
              "  stereo  \"Stereo\"  Stereo, 2 channels, layout\n"
              "  quad  \"Quad\"  Quad, 4 channels, layout\n"
              "Methods (1):\n"
              "  basic  \"Basic\"\n"
              "Conversions (2):\n"
              "  mono->stereo(basic)\n"
              "    rates: 48000 (base)\n"
              "  stereo->quad(basic)\n"
              "    rates: none\n");
}

TEST_F(QvLib, LoadGeneratesAMissingRateAndStoresItUnlessReadOnly) {
    // Taken before the first run, so it holds neither out.txt nor err.txt. Both are erased from
    // the second scan before the two are compared.
    const auto before = scanTree(dir.path());
    ToolRun r = qvlib(dir, "--read-only load std.dfl mono stereo basic 44100");
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can only match at the start, which makes this a prefix test; the value
    // after "start=" is left open.
    EXPECT_EQ(r.out.rfind("sr=44100\nstart=", 0), 0u) << r.out;
    auto after = scanTree(dir.path());
    after.erase("out.txt");
    after.erase("err.txt");
    EXPECT_EQ(after, before);

    // The same request without --read-only must leave a new transform file, its name prefixed with
    // the library's stem, "std-".
    r = qvlib(dir, "load std.dfl mono stereo basic 44100");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slib::fileExists(dir.file("std-mono_stereo_basic_44100.gtrn")));
    // A fresh process lists the new rate, so the library file itself was updated too. Rates come
    // out in ascending order, not in order of creation.
    r = qvlib(dir, "list std.dfl");
    EXPECT_NE(r.out.find("rates: 44100 (generated), 48000 (base)"), std::string::npos) << r.out;
}

// Eight processes generating into one library at once, each at its own rate:
// every generated entry survives, and no transform file is left unreferenced.
TEST_F(QvLib, ConcurrentLoadsIntoOneLibraryKeepEveryGeneratedEntry) {
    const std::string exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
        "/tools/qvlib/qvlib";
    std::string cmd = "cd '" + dir.path() + "' && (";
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 88200, 96000};
    // 48000 is left out because it is already stored; each of these rates has to be generated.
    for (const int rate : rates)
        cmd += "'" + exe + "' load std.dfl mono stereo basic " + std::to_string(rate) +
               " > /dev/null & ";
    // A bare wait returns 0 once the background jobs end, whatever their own exit codes were. A
    // load that failed therefore shows up in the listing below, not in this status.
    cmd += "wait)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const ToolRun r = qvlib(dir, "list std.dfl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find(
            "rates: 8000 (generated), 11025 (generated), 16000 (generated), 22050 (generated), "
            "32000 (generated), 44100 (generated), 48000 (base), 88200 (generated), 96000 (generated)"),
        std::string::npos)
        << r.out;
    // Adds 1 for each .gtrn file: eight generated ones plus the 48000 base give 9.
    int transformFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        transformFiles += entry.path().extension() == ".gtrn";
    EXPECT_EQ(transformFiles, 9);
}

TEST_F(QvLib, ConvertsBetweenTheThreeForms) {
    // Each step reads what the step before wrote, from plain to packed to scrambled and back to
    // plain, so a loss anywhere carries through to the last copy.
    ToolRun r = qvlib(dir, "--kind trn8 convert std.dfl packed.pfl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qvtest::readFileBytes(dir.file("packed.pfl")).substr(0, 3), "PAK");
    r = qvlib(dir, "convert packed.pfl scrambled.afl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qvtest::readFileBytes(dir.file("scrambled.afl")).substr(0, 4), "AFL1");
    slib::createDirectories(dir.file("sub"));
    r = qvlib(dir, "convert scrambled.afl sub/plain.dfl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slib::fileExists(dir.file("sub/plain-mono_stereo_basic_48000.gtrn")));

    // 48000 is the stored base rate, so the outputs compare the transform that was carried over,
    // not a newly generated one.
    const ToolRun original = qvlib(dir, "load std.dfl mono stereo basic 48000");
    for (const char* library : {"packed.pfl", "scrambled.afl", "sub/plain.dfl"}) {
        const ToolRun copy =
            qvlib(dir, std::string("load ") + library + " mono stereo basic 48000");
        EXPECT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(copy.out, original.out) << library;
    }
}

TEST_F(QvLib, ErrorsAreClear) {
    // Exit code 2 goes with a command line the tool rejects, here an unknown command, a rate that
    // is no number or an unsupported target name. Exit code 1 goes with a request that fails on
    // its libraries.
    ToolRun r = qvlib(dir, "frobnicate std.dfl");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("qvlib: Unknown command 'frobnicate'.\nUsage: qvlib", 0), 0u) << r.err;

    r = qvlib(dir, "list missing.dfl");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err.rfind(
            "qvlib: Failed to open format library. The error was: Failed to open file 'missing.dfl'.",
            0),
        0u)
        << r.err;

    // The message uses the display names 'Mono' and 'Quad', not the lower-case tokens given on the
    // command line.
    r = qvlib(dir, "load std.dfl mono quad basic 48000");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvlib: No conversion was available from 'Mono' to 'Quad' by 'Basic'.\n");

    // This conversion does exist but lists no rates, so the message differs from the one above.
    r = qvlib(dir, "load std.dfl stereo quad basic 48000");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvlib: The requested transform cannot be provided.\n");

    r = qvlib(dir, "load std.dfl mono stereo basic fast");
    EXPECT_EQ(r.status, 2);

    r = qvlib(dir, "convert std.dfl std.dfl");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvlib: The target library 'std.dfl' already exists.\n");

    r = qvlib(dir, "convert std.dfl copy.xml");
    EXPECT_EQ(r.status, 2);
    // An unsupported name for the library to be read exits with 1, while an unsupported target
    // name above exits with 2.
    r = qvlib(dir, "list library.dfl.bak");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvlib: Unable to prepare Format Librarian.\n");
}

}  // namespace
