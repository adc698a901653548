/*
 * Tests how a library file becomes a working librarian, from the choice by file extension up to
 * the full stack that generates, stores and caches transforms. Each test starts from a small plain
 * library in a temporary folder, opens it through createFormatLibrarian or createLibrarianStack,
 * and then looks at the files left on disk. Several tests keep the stack in an inner block,
 * because destroying a writable stack is what writes its pending changes, and the files are read
 * after that. The fixture's log shows whether storing a generated transform failed without failing
 * the load.
 */
#include "vell3core/fl/librarian_factory.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "support/recording_log.h"

#include "slib/exceptions.h"
#include "slib/files.h"
#include "support/temp_dir.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/directory_based_format_librarian.h"
#include "vell3core/fl/library_files.h"
#include "vell3core/fl/pak_file.h"
#include "vell3core/fl/pak_format_librarian.h"
#include "vell3core/fl/pak_library_writer.h"

namespace vell3::fl {
namespace {

using testing::conversionElement;
using testing::libraryDocument;
using testing::scanTree;
using testing::testTransform;
using testing::transformElement;

using qvtest::RecordingLog;

ConversionTag monoStereo() {
    ConversionTag t;
    t.FromFormat = "mono";
    t.ToFormat = "stereo";
    t.Method = "basic";
    return t;
}

class Factory : public ::testing::Test {
protected:
    // A plain library in lib/ with one 48000 Hz transform.
    void SetUp() override {
        slib::createDirectories(libDir());
        slib::writeTextFile(
            lib("std.dfl"),
            libraryDocument(conversionElement("mono", "stereo",
                                              transformElement(48000, "mono_stereo_basic_48000"))));
        strans::saveTransformFile(lib("mono_stereo_basic_48000.gtrn"), testTransform(48000, 1, 2),
                                  strans::Binary32);
    }

    std::string libDir() const { return dir.file("lib"); }
    std::string lib(const std::string& name) const { return libDir() + "/" + name; }

    // Takes ownership of the raw pointer the factory function returns. The stack is given the
    // addresses of the fixture's factory and log, so keep it local to a test and let it end before
    // the fixture does.
    std::unique_ptr<ProcessingFormatLibrarian> stack(const std::string& name, bool readOnly) {
        return std::unique_ptr<ProcessingFormatLibrarian>(
            createLibrarianStack(lib(name), &factory, &log, readOnly));
    }

    // Runs f and returns the message of the slib exception it throws, so a test can compare the
    // whole text or search in it. Exceptions of other types pass through and fail the test.
    // Without an exception the result is "(no failure)", which matches none of the expected
    // messages and reads clearly in the test output.
    template <typename F>
    std::string failure(F f) {
        try {
            f();
        } catch (const slib::StringException& e) {
            return e.what();
        }
        return "(no failure)";
    }

    qvtest::TempDir dir;
    aspace::BasicAcousticFactory factory;
    RecordingLog log;
};

TEST_F(Factory, ExtensionChoosesTheLibrarianInAnyCase) {
    for (const char* name : {"a.dfl", "a.Dfl", "a.DFL"}) {
        // Overwriting matters on file systems that ignore case: there the three names are one
        // file, and the second copy would otherwise throw.
        std::filesystem::copy_file(lib("std.dfl"), lib(name),
                                   std::filesystem::copy_options::overwrite_existing);
        std::unique_ptr<FormatLibrarian> l(createFormatLibrarian(lib(name), &factory, &log, false));
        auto* directory = dynamic_cast<DirectoryBasedFormatLibrarian*>(l.get());
        ASSERT_NE(directory, nullptr) << name;
        // A plain library puts its own file name without extension before the key: a.dfl gives
        // "a-", and std.dfl gives "std-" in the tests below.
        EXPECT_EQ(directory->storageKey(monoStereo(), 48000), "a-mono_stereo_basic_48000");
    }
    testing::writeScrambledLibrary(lib("b.Afl"), libraryDocument(""));
    std::unique_ptr<FormatLibrarian> scrambled(
        createFormatLibrarian(lib("b.Afl"), &factory, &log, false));
    auto* directory = dynamic_cast<DirectoryBasedFormatLibrarian*>(scrambled.get());
    ASSERT_NE(directory, nullptr);
    // Keys of a scrambled library are MD5 digests in hex: 128 bits at 4 bits per digit make 32
    // characters.
    EXPECT_EQ(directory->storageKey(monoStereo(), 48000).size(), 32u);

    writePakLibrary(*scrambled, lib("c.pfl"), strans::Binary32);
    std::unique_ptr<FormatLibrarian> packed(
        createFormatLibrarian(lib("c.pfl"), &factory, &log, true));
    EXPECT_NE(dynamic_cast<PAKFormatLibrarian*>(packed.get()), nullptr);
}

TEST_F(Factory, OtherExtensionsAreRefused) {
    for (const char* name : {"library.dfl.bak", "library", "library.xml", "library.dfl2"}) {
        // The contents are a valid library, so a refusal can only come from the name. The names
        // cover a known extension that is not last, no extension, a foreign one and one with an
        // extra character.
        std::filesystem::copy_file(lib("std.dfl"), lib(name),
                                   std::filesystem::copy_options::overwrite_existing);
        try {
            createLibrarianStack(lib(name), &factory, &log, false);
            ADD_FAILURE() << name;
        } catch (const slib::BadParameterException& e) {
            EXPECT_STREQ(e.what(), "Unable to prepare Format Librarian.");
        }
    }
}

TEST_F(Factory, PlainLibraryGeneratesAndStoresAMissingRate) {
    {
        auto s = stack("std.dfl", false);
        TransformStatus status;
        // Only 48000 Hz is stored, so 44100 Hz is reported as possible but still to be generated;
        // asking for the status does not create it.
        s->getTransformStatus(0, 44100, status);
        EXPECT_TRUE(status.Possible && status.Generated && status.NeedsGeneration);
        FloatTransform t;
        // Loading generates the missing rate and also stores it, which the checks after the block
        // rely on.
        s->loadTransformFloat(0, 44100, t);
        EXPECT_EQ(t.sampleRate, 44100);
    }
    EXPECT_EQ(qvtest::readFileBytes(lib("std-mono_stereo_basic_44100.gtrn")).substr(0, 4), "trn4");
    const std::string text = qvtest::readFileBytes(lib("std.dfl"));
    // Once stored, the entry keeps Generated as True while NeedsGeneration turns False, so a later
    // load can use the file.
    EXPECT_NE(text.find("<Transform Generated=\"True\" NeedsGeneration=\"False\" Possible=\"True\" "
                        "SampleRate=\"44100\" StorageKey=\"std-mono_stereo_basic_44100\"/>"),
              std::string::npos)
        << text;
}

TEST_F(Factory, ReadOnlyStackChangesNothingOnDisk) {
    const auto before = scanTree(dir.path());
    // The tree scan compares only paths and sizes, so the library's bytes are kept as well to
    // notice a rewrite of equal length.
    const std::string library = qvtest::readFileBytes(lib("std.dfl"));
    {
        auto s = stack("std.dfl", true);
        FloatTransform t;
        // Generation still works on a read-only stack; the result just stays in memory.
        s->loadTransformFloat(0, 44100, t);
        EXPECT_EQ(t.sampleRate, 44100);
        EXPECT_THROW(s->setTag("x"), slib::BadStateException);
    }
    EXPECT_EQ(scanTree(dir.path()), before);
    EXPECT_EQ(qvtest::readFileBytes(lib("std.dfl")), library);
}

TEST_F(Factory, DestroyingAWritableStackSavesPendingChanges) {
    {
        auto s = stack("std.dfl", false);
        s->setTag("renamed");
        EXPECT_TRUE(s->hasPendingChanges());
    }
    EXPECT_NE(qvtest::readFileBytes(lib("std.dfl")).find("Tag=\"renamed\""), std::string::npos);

    // A read-only library drops its changes.
    {
        // This is the bare librarian, without the stack around it, opened with readOnly false. It
        // is destroyed without save() and the new tag never reaches the file, so saving on
        // destruction is the work of the stack and not of the librarian inside it.
        std::unique_ptr<FormatLibrarian> l(
            createFormatLibrarian(lib("std.dfl"), &factory, &log, false));
        dynamic_cast<FormatRegistrar&>(*l).setTag("dropped");
    }
    EXPECT_EQ(qvtest::readFileBytes(lib("std.dfl")).find("dropped"), std::string::npos);
}

TEST_F(Factory, ScrambledLibrarySavesWithItsPrefixAndMd5Names) {
    testing::writeScrambledLibrary(lib("std.afl"),
                                   libraryDocument(conversionElement("mono", "stereo", "")));
    {
        auto s = stack("std.afl", false);
        TransformStatus base;
        base.Possible = true;
        // The conversion was written with an empty transform set, so this adds its first entry and
        // its first data file.
        s->storeTransform(monoStereo(), base, testTransform(48000, 1, 2));
        s->save();
    }
    EXPECT_EQ(qvtest::readFileBytes(lib("std.afl")).substr(0, 4), "AFL1");
    int md5Named = 0;
    for (const auto& entry : std::filesystem::directory_iterator(libDir())) {
        const std::string name = entry.path().filename().string();
        // Data files of a scrambled library are named by 32 upper-case hex digits with no
        // extension. The fixture's own .gtrn file and the library files do not fit that pattern,
        // so the count is exactly the one stored transform.
        if (name.size() == 32 && name.find_first_not_of("0123456789ABCDEF") == std::string::npos)
            ++md5Named;
    }
    EXPECT_EQ(md5Named, 1);

    // Differs from the expected "AFL1" in its third letter only, so the prefix check alone has to
    // refuse it. The expected message shows the cause wrapped in the stack's general opening
    // error.
    slib::writeWholeFile(lib("bad.afl"), "AFX1");
    EXPECT_EQ(failure([&] { stack("bad.afl", false); }),
              "Failed to open format library. The error was: Incompatible format library format.");
}

TEST_F(Factory, PackedLibraryServesItsOffsetsAndCachesGeneratedRates) {
    {
        std::unique_ptr<FormatLibrarian> source(
            createFormatLibrarian(lib("std.dfl"), &factory, &log, false));
        writePakLibrary(*source, lib("std.pfl"), strans::Binary32);
    }
    auto s = stack("std.pfl", false);
    DoubleTransform t;
    // This rate is inside the packed file and is read from its offset there, so the cache folder
    // exists afterwards but holds nothing.
    s->loadTransformDouble(0, 48000, t);
    EXPECT_EQ(t.filters.getCols(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(lib("std.cache")));
    EXPECT_TRUE(std::filesystem::is_empty(lib("std.cache")));

    // This rate is not in the packed file. It is generated and, as the packed file itself is not
    // rewritten, kept in the cache folder.
    s->loadTransformDouble(0, 44100, t);
    // A second librarian on the same file, opened only to ask for the cache name; the stack does
    // not expose that method. The name follows from the library, the conversion and the rate, so
    // both agree on it.
    const std::unique_ptr<FormatLibrarian> packed(
        createFormatLibrarian(lib("std.pfl"), &factory, &log, false));
    const std::string cacheFile =
        dynamic_cast<PAKFormatLibrarian&>(*packed).cacheFileName(monoStereo(), 44100);
    EXPECT_TRUE(slib::fileExists(cacheFile)) << cacheFile;
    EXPECT_EQ(cacheFile.substr(0, lib("std.cache/").size()), lib("std.cache/"));
    // The name is 32 characters plus a four-character ending.
    EXPECT_EQ(cacheFile.size(), lib("std.cache/").size() + 32 + 4);
    // A failure to store a generated transform is logged and not thrown, so an empty log is what
    // shows that caching worked.
    EXPECT_TRUE(log.lines.empty());

    // The stack is writable, yet a packed library refuses edits of its tables; writable here
    // covers only the cache.
    EXPECT_EQ(failure([&] { s->setTag("x"); }),
              "This format library cannot be updated in this way.");

    std::string bytes = qvtest::readFileBytes(lib("std.pfl"));
    // Byte 3 follows the letters "PAK" and holds the version. Versions 1 and 2 are readable, and
    // with the other bytes left intact the version is the only reason for refusal.
    bytes[3] = 3;
    slib::writeWholeFile(lib("v3.pfl"), bytes);
    EXPECT_EQ(
        failure([&] { stack("v3.pfl", false); }),
        "The format library doesn't seem to be intended for this version of the software. You may need to "
        "reinstall.");
}

// Hostile libraries: each is refused, and nothing outside the library's
// folder is created, changed or removed.
TEST_F(Factory, HostileLibrariesCannotReachOutsideTheirFolder) {
    // A plain library adds ".gtrn" to a key, so "../victim" would lead from lib/ to this file. The
    // second file has the bare name, for paths built without an extension.
    slib::writeWholeFile(dir.file("victim.gtrn"), "keep me");
    slib::writeWholeFile(dir.file("victim"), "keep me too");
    // Lists the temporary folder without the entries whose path starts with "lib". Files that
    // should be watched therefore need names that do not start that way. erase returns the next
    // iterator, which is why the loop header has no increment.
    const auto outside = [&] {
        auto entries = scanTree(dir.path());
        for (auto it = entries.begin(); it != entries.end();)
            it = it->first.rfind("lib", 0) == 0 ? entries.erase(it) : std::next(it);
        return entries;
    };
    const auto before = outside();

    // Traversal storage keys, in a writable stack that would delete them.
    for (const char* key : {"../victim", "..\\victim", "/tmp/victim", ".hidden", "C:victim"}) {
        // The keys try a parent step with either slash, an absolute path, a leading dot and a
        // drive prefix. The 48000 Hz entry is valid, so only the second key can be the cause of
        // the failure.
        slib::writeTextFile(
            lib("keys.dfl"),
            libraryDocument(conversionElement("mono", "stereo",
                                              transformElement(48000, "mono_stereo_basic_48000") +
                                                  transformElement(44100, key, true))));
        // The failure must come from opening the stack, before any transform is asked for.
        EXPECT_NE(failure([&] { stack("keys.dfl", false); }).find("cannot name a file"),
                  std::string::npos)
            << key;
    }
    // Format tags that would build a traversal key: generation works, storing
    // is refused and logged.
    slib::writeTextFile(
        lib("tags.dfl"),
        "<FormatLibrary>\n"
        "  <Format ChannelCount=\"1\" FormatFamily=\"Mono\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"A\" Tag=\"..\"/>\n"
        "  <Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"B\" Tag=\"victim\"/>\n"
        "  <Method Name=\"Basic\" Tag=\"basic\" Writeup=\"\"/>\n" +
            conversionElement("..", "victim", transformElement(48000, "mono_stereo_basic_48000")) +
            "</FormatLibrary>\n");
    {
        auto s = stack("tags.dfl", false);
        DoubleTransform t;
        s->loadTransformDouble(0, 44100, t);
        // One line in total: the load returned normally and its refused store was logged, while
        // the refused keys above threw without logging. ASSERT is needed because the next check
        // reads the first line.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].first.find("cannot name a file"), std::string::npos)
            << log.lines[0].first;
    }
    // A packed library whose tag would put its cache elsewhere.
    {
        PakFileWriter writer;
        // The catalogue text is passed in directly, so the tag can be one that a real librarian
        // would not supply.
        writer.finish("<PAK Tag=\"../../escape\"/>");
        writer.save(lib("tag.pfl"));
        EXPECT_NE(failure([&] { stack("tag.pfl", false); }).find("cannot name a file"),
                  std::string::npos);
    }
    // A composite chain that reaches itself.
    slib::writeTextFile(lib("cycle.dfl"),
                        libraryDocument(conversionElement("quad", "quad", "", {"quad>quad"})));
    {
        // Opening is outside the checked call because it succeeds: the quad to quad link is
        // followed only when a transform is loaded, and the loop has to be noticed there instead
        // of recursing without end.
        auto s = stack("cycle.dfl", false);
        FloatTransform t;
        EXPECT_NE(failure([&] { s->loadTransformFloat(0, 48000, t); }).find("leads back to itself"),
                  std::string::npos);
    }
    // A transform file claiming a huge matrix.
    {
        std::string header = "trn4";
        // Appends a number with its low byte first, for example 100000 (0x000186A0) as A0 86 01
        // 00.
        const auto put = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        const float rate = 48000;
        header.append(reinterpret_cast<const char*>(&rate), 4);
        // The first two numbers multiply to 10,000,000,000, which does not fit in 32 bits, and the
        // file ends after 28 bytes with no samples. The reader must refuse the claim instead of
        // reserving memory for it.
        for (const std::uint32_t v : {100000u, 100000u, 1000000u, 0u, 1000000u})
            put(v);
        slib::writeWholeFile(lib("huge_stereo_basic_48000.gtrn"), header);
        slib::writeTextFile(
            lib("huge.dfl"),
            libraryDocument(conversionElement("mono", "stereo",
                                              transformElement(48000, "huge_stereo_basic_48000"))));
        auto s = stack("huge.dfl", false);
        FloatTransform t;
        EXPECT_THROW(s->loadTransformFloat(0, 48000, t), slib::BadDataException);
    }
    // One comparison at the end covers all the cases above, so a new case belongs before it. The
    // scan sees only sizes, hence the check of the contents that follows.
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(qvtest::readFileBytes(dir.file("victim.gtrn")), "keep me");
}

TEST(LibraryAccess, WritableIsTheOppositeOfReadOnly) {
    EXPECT_TRUE(libraryWritable(false));
    EXPECT_FALSE(libraryWritable(true));
}

}  // namespace
}  // namespace vell3::fl
