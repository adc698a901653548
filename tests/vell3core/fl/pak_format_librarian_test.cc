/*
 * Exercises PAKFormatLibrarian against real files in a temporary folder. The fixture builds a
 * plain library with one conversion and packs it into std.pfl; tests open that pack or write
 * another one themselves. Listed rates are read from the pack, while generated transforms go to a
 * cache folder whose file names depend on the catalogue text, and changes to the catalogue itself
 * are refused. Packs with odd content are made with PakFileWriter, where transforms have to be
 * added before the catalogue that quotes their offsets is finished.
 */
#include "vell3core/fl/pak_format_librarian.h"

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_log.h"

#include "slib/exceptions.h"
#include "slib/files.h"
#include "slib/md5.h"
#include "support/temp_dir.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/directory_based_format_librarian.h"
#include "vell3core/fl/library_files.h"
#include "vell3core/fl/pak_file.h"
#include "vell3core/fl/pak_library_writer.h"

namespace vell3::fl {
namespace {

using testing::conversionElement;
using testing::libraryDocument;
using testing::testTransform;
using testing::transformElement;

const char* const kNotUpdatable = "This format library cannot be updated in this way.";

// Names the fixture's only conversion. Loads and status queries address it as index 0, while
// storing, erasing and cache naming take this tag.
const ConversionTag kMonoStereo = [] {
    ConversionTag t;
    t.FromFormat = "mono";
    t.ToFormat = "stereo";
    t.Method = "basic";
    return t;
}();

// NeedsGeneration is not set here, because a finished transform handed over for storing must not
// claim that it still has to be generated.
TransformStatus generatedStatus() {
    TransformStatus s;
    s.Possible = true;
    s.Generated = true;
    return s;
}

using qvtest::RecordingLog;

// The digest call gets no length, so the text counts only up to its first zero byte.
std::string md5Of(const std::string& text) {
    std::uint8_t digest[16];
    slib::md5Digest(text.c_str(), digest);
    return slib::md5Hex(digest);
}

// Librarians borrow the factory and the log by pointer, so they have to be gone before the fixture
// is; the tests hold them as locals.
class PakLibrarian : public ::testing::Test {
protected:
    // "std.pfl" packed from a plain library whose mono->stereo conversion has
    // a 48000 Hz transform.
    void SetUp() override {
        // The plain library gets its own subfolder so that its files stay apart from the pack and
        // the cache folder.
        slib::createDirectories(dir.file("src"));
        slib::writeTextFile(
            dir.file("src/std.dfl"),
            libraryDocument(conversionElement("mono", "stereo",
                                              transformElement(48000, "mono_stereo_basic_48000"))));
        // The file name repeats the key given in the transform element, which is how the directory
        // librarian finds the data to pack.
        strans::saveTransformFile(dir.file("src/mono_stereo_basic_48000.gtrn"),
                                  testTransform(48000, 1, 2), strans::Binary64);
        DirectoryBasedFormatLibrarian source(dir.file("src/std.dfl"), "", &factory, false, false);
        // Packing as Binary32 cuts the samples to float precision, so tests compare values read
        // back as floats, not as exact doubles.
        writePakLibrary(source, dir.file("std.pfl"), strans::Binary32);
    }

    // The cache is placed in the temporary folder itself, so a library tagged std caches in
    // std.cache there.
    std::unique_ptr<PAKFormatLibrarian> open(bool useCache = true,
                                             const std::string& name = "std.pfl") {
        return std::make_unique<PAKFormatLibrarian>(dir.file(name), dir.path(), useCache, &factory,
                                                    &log);
    }

    // Only E is caught; another exception type escapes and fails the test, so the type is checked
    // along with the text. The fallback text turns a missing exception into a plain string
    // mismatch.
    template <typename E>
    std::string failureOf(const std::string& name, bool useCache = true) {
        try {
            open(useCache, name);
        } catch (const E& e) {
            return e.what();
        }
        return "(no failure)";
    }

    qvtest::TempDir dir;
    aspace::BasicAcousticFactory factory;
    RecordingLog log;
};

TEST_F(PakLibrarian, CatalogueAndTransformsReadBack) {
    auto lib = open();
    EXPECT_EQ(lib->getTag(), "std");
    EXPECT_EQ(lib->getFormatCount(), 3u);
    EXPECT_EQ(lib->findFormat("quad"), 2u);
    EXPECT_EQ(lib->getMethodCount(), 1u);
    ASSERT_EQ(lib->getConversionCount(), 1u);
    SampleRateVector rates;
    lib->getSampleRates(0, rates);
    ASSERT_EQ(rates.getLength(), 1u);
    EXPECT_EQ(rates[0], 48000);
    TransformStatus s;
    lib->getTransformStatus(0, 48000, s);
    EXPECT_TRUE(s.Possible && !s.Generated && !s.NeedsGeneration);

    DoubleTransform t;
    lib->loadTransformDouble(0, 48000, t);
    EXPECT_EQ(t.filters.getCols(), 2u);
    // Filter 1 is row 0, column 1 of the 1 x 2 transform.
    EXPECT_FLOAT_EQ(static_cast<float>(t.filters[1][0]), 0.2f);
    FloatTransform f;
    lib->loadTransformFloat(0, 48000, f);
    EXPECT_FLOAT_EQ(f.filters[0][1], 0.05f);
    // Opening with the cache on is enough to create the folder; nothing has been stored yet.
    EXPECT_TRUE(slib::fileExists(dir.file("std.cache")));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PakLibrarian, GeneratedTransformsGoToTheCacheUnderTheirMd5Name) {
    auto lib = open();
    TransformStatus s;
    s.Generated = true;  // fields other than Possible are the caller's when there is nothing
    lib->getTransformStatus(0, 44100, s);
    EXPECT_FALSE(s.Possible);
    EXPECT_TRUE(s.Generated);

    lib->storeTransform(kMonoStereo, generatedStatus(), testTransform(44100, 1, 2));
    // The catalogue is read back from the pack because the cache name hashes its exact text.
    const std::string catalogueText = [&] {
        std::ifstream in(dir.file("std.pfl"), std::ios_base::binary);
        return readPakCatalogueText(in, "x");
    }();
    // Two hashes make the name: the catalogue text is hashed to hex, the conversion key and rate
    // are appended, and the result is hashed again. A change in catalogue, conversion or rate
    // therefore leads to another file.
    const std::string expected = dir.path() + "/std.cache/" +
                                 md5Of(md5Of(catalogueText) + "_mono_stereo_basic_44100") + ".pft";
    EXPECT_EQ(lib->cacheFileName(kMonoStereo, 44100), expected);
    EXPECT_EQ(qvtest::readFileBytes(expected).substr(0, 4), "trn4");

    TransformStatus cached;
    lib->getTransformStatus(0, 44100, cached);
    EXPECT_TRUE(cached.Possible && cached.Generated && !cached.NeedsGeneration);
    DoubleTransform t;
    lib->loadTransformDouble(0, 44100, t);
    EXPECT_EQ(t.sampleRate, 44100);
    // The cached 44100 Hz transform can be loaded but is not listed: the rates still come from the
    // catalogue, which holds 48000 alone.
    SampleRateVector rates;
    lib->getSampleRates(0, rates);
    EXPECT_EQ(rates.getLength(), 1u);

    lib->eraseTransform(kMonoStereo, 44100);
    EXPECT_FALSE(slib::fileExists(expected));
    // Erasing what is no longer there must pass quietly, so callers need not look for the file
    // first.
    EXPECT_NO_THROW(lib->eraseTransform(kMonoStereo, 44100));
}

TEST_F(PakLibrarian, CatalogueRateWinsOverACacheFileAndRatesAreRounded) {
    auto lib = open();
    // 47999.6 rounds to 48000, so this lands in the cache file for a rate the catalogue already
    // lists. Its width of 3 tells it apart from the packed transform, which has width 8.
    lib->storeTransform(kMonoStereo, generatedStatus(), testTransform(47999.6, 1, 2, 16, 3));
    EXPECT_TRUE(slib::fileExists(lib->cacheFileName(kMonoStereo, 48000)));
    DoubleTransform t;
    lib->loadTransformDouble(0, 48000, t);
    EXPECT_EQ(t.width, 8u);  // the library file's transform, not the cached one
}

TEST_F(PakLibrarian, ChangesAreRefusedAndNothingIsPending) {
    auto lib = open();
    Format f;
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { lib->setTag("x"); }, [&] { lib->setFormat(f); },
             [&] { lib->removeFormat("mono"); }, [&] { lib->setMethod(Method()); },
             [&] { lib->removeMethod("basic"); }, [&] { lib->setConversion(Conversion()); },
             [&] { lib->removeConversion(kMonoStereo); }}) {
        try {
            change();
            // Reached only if the change did not throw. The macro records the failure without
            // leaving the loop, so the remaining changes are still tried.
            ADD_FAILURE();
        } catch (const slib::BadStateException& e) {
            EXPECT_STREQ(e.what(), kNotUpdatable);
        }
    }
    EXPECT_FALSE(lib->hasPendingChanges());
    EXPECT_NO_THROW(lib->save());
}

TEST_F(PakLibrarian, WithoutCacheNothingCanBeStoredOrFoundBeyondTheCatalogue) {
    auto lib = open(false);
    EXPECT_FALSE(slib::fileExists(dir.file("std.cache")));
    EXPECT_THROW(lib->storeTransform(kMonoStereo, generatedStatus(), testTransform(44100, 1, 2)),
                 slib::BadStateException);
    EXPECT_THROW(lib->eraseTransform(kMonoStereo, 44100), slib::BadStateException);
    DoubleTransform t;
    // Only 48000 is in the catalogue, so without a cache a load at 44100 has no source left; this
    // librarian does not resample.
    try {
        lib->loadTransformDouble(0, 44100, t);
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Unable to source conversion 'mono->stereo(basic)' from PAK.");
    }
}

TEST_F(PakLibrarian, BadlyDefinedStatusIsRefusedBeforeStoring) {
    auto lib = open();
    // Generated stays unset, which contradicts NeedsGeneration. The check has to come before
    // writing, or a file would stay in the cache despite the exception.
    TransformStatus bad;
    bad.Possible = true;
    bad.NeedsGeneration = true;
    EXPECT_THROW(lib->storeTransform(kMonoStereo, bad, testTransform(44100, 1, 2)),
                 slib::BadStateException);
    EXPECT_FALSE(slib::fileExists(lib->cacheFileName(kMonoStereo, 44100)));
}

TEST_F(PakLibrarian, VersionByteThreeAndMissingFilesAreRefused) {
    std::string bytes = qvtest::readFileBytes(dir.file("std.pfl"));
    // Byte 3 holds the version. Nothing else differs between the two copies, so accepting 2 and
    // refusing 3 can only depend on it.
    bytes[3] = 2;
    slib::writeWholeFile(dir.file("v2.pfl"), bytes);
    EXPECT_NO_THROW(open(true, "v2.pfl"));
    bytes[3] = 3;
    slib::writeWholeFile(dir.file("v3.pfl"), bytes);
    EXPECT_EQ(
        failureOf<slib::BadDataException>("v3.pfl"),
        "The format library doesn't seem to be intended for this version of the software. You may need to "
        "reinstall.");
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the message unchecked.
    EXPECT_EQ(failureOf<slib::OperatingSystemErrnoException>("none.pfl")
                  .rfind("Failed to open format library file '" + dir.file("none.pfl") + "'.", 0),
              0u);
    // An empty file opens successfully and fails at the first read, which has its own message.
    slib::writeWholeFile(dir.file("empty.pfl"), "");
    EXPECT_EQ(
        failureOf<slib::OperatingSystemErrnoException>("empty.pfl")
            .rfind("Failed to read from format library file '" + dir.file("empty.pfl") + "'.", 0),
        0u);
}

TEST_F(PakLibrarian, ChangedCatalogueDoesNotFindOldCacheFiles) {
    {
        // The block ends this librarian before the pack is overwritten.
        auto lib = open();
        lib->storeTransform(kMonoStereo, generatedStatus(), testTransform(44100, 1, 2));
    }
    PakFileWriter writer;
    // The tag is still std, so the same cache folder is searched, and the conversion is still
    // index 0. The text differs, for example in the Writeup, so the hash and the file names differ
    // too, and the file stored above no longer matches.
    const std::string text =
        "<PAK Tag=\"std\">\n"
        "<Format ChannelCount=\"1\" FormatFamily=\"Mono\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"Mono\" Tag=\"mono\"/>"
        "<Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"Stereo\" Tag=\"stereo\"/><Method Name=\"Basic\" Tag=\"basic\" Writeup=\"changed\"/>"
        "<Conversion FromFormat=\"mono\" InformationLoss=\"False\" Method=\"basic\" "
        "Priority=\"Normal\" ToFormat=\"stereo\"><TransformSet/></Conversion></PAK>";
    writer.finish(text);
    writer.save(dir.file("std.pfl"));
    auto lib = open();
    TransformStatus s;
    lib->getTransformStatus(0, 44100, s);
    EXPECT_FALSE(s.Possible);
}

TEST_F(PakLibrarian, TransformsThatDoNotFitTheirConversionAreRefused) {
    PakFileWriter writer;
    // The returned offset is what the catalogue quotes as CoreOffset. This transform is 2 x 2 but
    // gets listed for mono to stereo, which calls for 1 x 2.
    const std::uint32_t wrongShape =
        writer.addTransform(testTransform(48000, 2, 2), strans::Binary32);
    const std::uint32_t wrongRate =
        writer.addTransform(testTransform(44100, 1, 2), strans::Binary32);
    writer.finish(
        "<PAK>"
        "<Format ChannelCount=\"1\" FormatFamily=\"Mono\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"Mono\" Tag=\"mono\"/>"
        "<Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"Stereo\" Tag=\"stereo\"/><Method Name=\"Basic\" Tag=\"basic\" Writeup=\"\"/>"
        "<Conversion FromFormat=\"mono\" InformationLoss=\"False\" Method=\"basic\" "
        "Priority=\"Normal\" ToFormat=\"stereo\"><TransformSet>"
        "<Transform Possible=\"True\" Generated=\"False\" NeedsGeneration=\"False\" SampleRate=\"48000\" "
        "CoreOffset=\"" +
        std::to_string(wrongShape) +
        "\"/>"
        "<Transform Possible=\"True\" Generated=\"False\" NeedsGeneration=\"False\" SampleRate=\"96000\" "
        "CoreOffset=\"0x" +
        [&] {
            // This offset is written in hex with a 0x prefix and the first one in decimal, so both
            // notations are parsed. A 32-bit value needs at most eight digits, which fits the
            // buffer.
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", wrongRate);
            return std::string(hex);
        }() +
        "\"/>"
        "<Transform Possible=\"True\" Generated=\"False\" NeedsGeneration=\"False\" SampleRate=\"32000\" "
        "CoreOffset=\"99999999\"/>"
        "</TransformSet></Conversion></PAK>");
    writer.save(dir.file("odd.pfl"));
    // Opening succeeds: a transform is checked against its conversion when it is loaded, not when
    // the catalogue is read.
    auto lib = open(false, "odd.pfl");
    DoubleTransform t;
    try {
        lib->loadTransformDouble(0, 48000, t);
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(
            e.what(),
            "The transform of 'mono->stereo(basic)' at 48000 Hz has 2 rows and 2 columns, but its formats "
            "have 1 and 2 channels.");
    }
    try {
        lib->loadTransformDouble(0, 96000, t);
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(),
                     "The transform of 'mono->stereo(basic)' at 96000 Hz is sampled at 44100 Hz.");
    }
    // The offset 99999999 lies far beyond the end of this small pack.
    EXPECT_THROW(lib->loadTransformDouble(0, 32000, t), slib::StringException);
}

TEST_F(PakLibrarian, TagThatCouldLeaveTheCacheFolderIsRefused) {
    PakFileWriter writer;
    writer.finish("<PAK Tag=\"../../up\"/>");
    writer.save(dir.file("tag.pfl"));
    EXPECT_EQ(failureOf<slib::BadDataException>("tag.pfl").rfind(
                  "The library tag '../../up' cannot name a file", 0),
              0u);
    // Without a cache no folder is named after the tag, so the same pack opens.
    EXPECT_NO_THROW(open(false, "tag.pfl"));
}

TEST_F(PakLibrarian, CacheFolderThatCannotBeMadeIsLoggedNotThrown) {
    // A plain file stands where the parent of the cache folder should be, so no directory can be
    // created below it.
    slib::writeWholeFile(dir.file("blocker"), "x");
    PAKFormatLibrarian lib(dir.file("std.pfl"), dir.file("blocker"), true, &factory, &log);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_TRUE(log.lines[0].second);
    EXPECT_EQ(log.lines[0].first.rfind(
                  "Failed to create cache directory '" + dir.file("blocker") +
                      "/'. This is not normally critical, but may result in slower start-up "
                      "times than are usual. The error was: ",
                  0),
              0u)
        << log.lines[0].first;
    EXPECT_EQ(lib.getFormatCount(), 3u);
}

TEST(PakCacheDirectory, Normalisation) {
    EXPECT_EQ(PAKFormatLibrarian::normaliseCacheDirectory(""), "");
    // A bare drive stays as it is, because a slash would turn the drive's current directory into
    // its root.
    EXPECT_EQ(PAKFormatLibrarian::normaliseCacheDirectory("C:"), "C:");
    EXPECT_EQ(PAKFormatLibrarian::normaliseCacheDirectory("a/"), "a/");
    EXPECT_EQ(PAKFormatLibrarian::normaliseCacheDirectory("a\\"), "a\\");
    EXPECT_EQ(PAKFormatLibrarian::normaliseCacheDirectory("a"), "a/");
}

}  // namespace
}  // namespace vell3::fl
