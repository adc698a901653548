/*
 * Runs the folder-based librarian against real files in a temporary folder and checks what lands
 * on disk, and when. Changes are held in memory until save, which writes transform files and the
 * library document and deletes the files of erased entries; a save that fails must leave the old
 * document usable and the changes pending. With a cache folder, changes go to a document there,
 * which counts only while the base library is unchanged. The tests also cover the plain and
 * scrambled forms, names refused as file names, and several libraries or writers in one folder.
 */
#include "vell3core/fl/directory_based_format_librarian.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "slib/exceptions.h"
#include "slib/files.h"
#include "support/temp_dir.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/library_files.h"

namespace vell3::fl {
namespace {

using testing::conversionElement;
using testing::libraryDocument;
using testing::testTransform;
using testing::transformElement;

// Failures while opening keep their exception class and get one of these two texts in front,
// depending on whether the library or its cache was being opened.
const std::string kOpenPrefix = "Failed to open format library. The error was: ";
const std::string kCachePrefix =
    "Failed to open format library cache. You can probably fix this by deleting your library cache, but may need "
    "to reinstall. The error was: ";

// Built by a lambda called on the spot, so that the tag can be const although its fields are
// assigned one by one.
const ConversionTag kMonoStereo = [] {
    ConversionTag t;
    t.FromFormat = "mono";
    t.ToFormat = "stereo";
    t.Method = "basic";
    return t;
}();

// Leaves Generated at its default, which makes this base data. Storing with it purges the
// conversion's generated entries, so tests that need the existing 48000 entry kept set Generated
// first.
TransformStatus baseStatus() {
    TransformStatus s;
    s.Possible = true;
    return s;
}

class DirectoryLibrarian : public ::testing::Test {
protected:
    // A plain library "std.dfl" whose mono->stereo conversion has a 48000 Hz
    // transform file.
    void SetUp() override {
        slib::writeTextFile(
            dir.file("std.dfl"),
            libraryDocument(conversionElement("mono", "stereo",
                                              transformElement(48000, "mono_stereo_basic_48000"))));
        // The file name is the entry's storage key plus ".gtrn". One row and two columns match
        // mono to stereo, which is checked when the transform is loaded.
        strans::saveTransformFile(dir.file("mono_stereo_basic_48000.gtrn"),
                                  testTransform(48000, 1, 2), strans::Binary32);
    }

    // The factory is passed by address and belongs to the fixture, so it outlives the librarians
    // that test bodies open. A blank cache path means that changes go to the library's own folder.
    std::unique_ptr<DirectoryBasedFormatLibrarian> open(const std::string& name,
                                                        bool scrambled = false,
                                                        bool saveOnDestroy = false,
                                                        const std::string& cache = "") {
        return std::make_unique<DirectoryBasedFormatLibrarian>(dir.file(name), cache, &factory,
                                                               saveOnDestroy, scrambled);
    }

    template <typename E>
    std::string failureOf(const std::string& name, bool scrambled, const std::string& cache = "") {
        // Catches E alone, so an exception of an unrelated class escapes and fails the test.
        // Callers thereby check the class together with the text. The librarian is a temporary and
        // is gone at once if opening succeeds.
        try {
            open(name, scrambled, false, cache);
        } catch (const E& e) {
            return e.what();
        }
        return "(no failure)";
    }

    // Declared before the factory and so destroyed after it; the folder outlasts everything that a
    // test body opens in it.
    qvtest::TempDir dir;
    aspace::BasicAcousticFactory factory;
};

TEST_F(DirectoryLibrarian, PlainStoreIsPendingUntilSaveThenWrittenBesideTheLibrary) {
    auto lib = open("std.dfl");
    DoubleTransform loaded;
    lib->loadTransformDouble(0, 48000, loaded);
    EXPECT_EQ(loaded.filters.getCols(), 2u);
    // The file was written in Binary32, so the value comes back with single precision and is
    // compared as a float.
    EXPECT_FLOAT_EQ(static_cast<float>(loaded.filters[1][0]), 0.2f);

    const auto t = testTransform(44099.6, 1, 2);
    TransformStatus generated = baseStatus();
    // Marks the new entry as generated so that it joins the base entry at 48000 and purges
    // nothing.
    generated.Generated = true;
    lib->storeTransform(kMonoStereo, generated, t);
    EXPECT_TRUE(lib->hasPendingChanges());
    // 44099.6 rounds to 44100 for the key. Keys of new entries begin with the library file's stem,
    // here "std-", unlike the key already in the document, which is used as it stands.
    const std::string file = dir.file("std-mono_stereo_basic_44100.gtrn");
    // Storing touches no file yet.
    EXPECT_FALSE(slib::fileExists(file));

    // The pending copy is what a load returns; the float load rounds it.
    FloatTransform pendingFloat;
    lib->loadTransformFloat(0, 44100, pendingFloat);
    EXPECT_EQ(pendingFloat.filters[0][1], static_cast<float>(t.filters[0][1]));

    lib->save();
    EXPECT_FALSE(lib->hasPendingChanges());
    // The first four bytes identify the transform file format.
    EXPECT_EQ(qvtest::readFileBytes(file).substr(0, 4), "trn4");
    const std::string text = qvtest::readFileBytes(dir.file("std.dfl"));
    EXPECT_NE(text.find("StorageKey=\"std-mono_stereo_basic_44100\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n  <Method"), std::string::npos) << "indented style";

    auto again = open("std.dfl");
    DoubleTransform back;
    again->loadTransformDouble(0, 44100, back);
    // The entry is found under 44100, but the file keeps the unrounded rate in single precision,
    // hence the f suffix; the double 44099.6 would not compare equal.
    EXPECT_EQ(back.sampleRate, 44099.6f);
}

TEST_F(DirectoryLibrarian, ScrambledLibraryHasMd5KeysAndTheAflPrefix) {
    testing::writeScrambledLibrary(dir.file("std.afl"),
                                   libraryDocument(conversionElement("mono", "stereo", "")));
    auto lib = open("std.afl", true);
    lib->storeTransform(kMonoStereo, baseStatus(), testTransform(48000, 1, 2));
    lib->save();

    const std::string bytes = qvtest::readFileBytes(dir.file("std.afl"));
    ASSERT_EQ(bytes.substr(0, 4), "AFL1");
    // The prefix itself is not scrambled and is cut off first. Applying the scrambling a second
    // time restores the plain text, so one function serves both directions.
    std::string text = bytes.substr(4);
    scrambleLibraryText(text);
    const auto at = text.find("StorageKey=\"");
    ASSERT_NE(at, std::string::npos) << text;
    // StorageKey=" is 12 characters long, so the key starts at offset 12 and takes the 32
    // hexadecimal digits of an MD5 value. The closing quote right after it proves the length.
    const std::string key = text.substr(at + 12, 32);
    EXPECT_EQ(text[at + 12 + 32], '"');
    for (const char c : key)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << key;
    // The key depends on the library, the tag and the rate in a repeatable way, so asking again
    // gives the name that was saved.
    EXPECT_EQ(lib->storageKey(kMonoStereo, 48000), key);
    // In a scrambled library the key is the whole file name, with no ".gtrn" after it.
    EXPECT_EQ(qvtest::readFileBytes(dir.file(key)).substr(0, 4), "trn4");

    auto again = open("std.afl", true);
    DoubleTransform back;
    again->loadTransformDouble(0, 48000, back);
    EXPECT_EQ(back.filters.getRows(), 1u);
}

TEST_F(DirectoryLibrarian, ScrambledPrefixChecksOnlyItsFirstThreeBytes) {
    std::string text = libraryDocument("");
    scrambleLibraryText(text);
    // The fourth byte may differ, so "AFL9" opens. "AFX1" fails on its third byte, and "AF" is too
    // short to hold a prefix at all.
    slib::writeWholeFile(dir.file("a.afl"), "AFL9" + text);
    EXPECT_NO_THROW(open("a.afl", true));

    slib::writeWholeFile(dir.file("b.afl"), "AFX1" + text);
    EXPECT_EQ(failureOf<slib::BadStateException>("b.afl", true),
              kOpenPrefix + "Incompatible format library format.");
    slib::writeWholeFile(dir.file("c.afl"), "AF");
    EXPECT_EQ(failureOf<slib::BadStateException>("c.afl", true),
              kOpenPrefix + "Incompatible format library format.");
}

TEST_F(DirectoryLibrarian, DocumentFailuresCarryTheOpenPrefixAndKeepTheirClass) {
    slib::writeTextFile(dir.file("bad.dfl"), "<Library/>");
    EXPECT_EQ(failureOf<slib::BadXMLException>("bad.dfl", false),
              kOpenPrefix + "A label was 'Library', but 'FormatLibrary' was expected.");
    // rfind with position 0 can match at the start alone, which makes this a starts-with test. The
    // rest of the message holds the path and system text and is left open.
    EXPECT_EQ(failureOf<slib::OperatingSystemErrnoException>("missing.dfl", false)
                  .rfind(kOpenPrefix + "Failed to open file '", 0),
              0u);
}

TEST_F(DirectoryLibrarian, EraseAfterStoreWritesNothingAndDeletesTheFileAtSave) {
    auto lib = open("std.dfl");
    lib->eraseTransform(kMonoStereo, 48000);
    DoubleTransform t;
    // The entry is gone from the tables; the key's file is marked for deletion.
    EXPECT_THROW(lib->loadTransformDouble(0, 48000, t), slib::BadDataException);
    // Stores again at the erased rate, so the librarian holds a deletion mark and pending data
    // together. The second erase has to drop that data, or save would write a file that no entry
    // names.
    lib->storeTransform(kMonoStereo, baseStatus(), testTransform(48000, 1, 2, 16, 4));
    lib->eraseTransform(kMonoStereo, 48000);
    // Erasing is pending work too; the file stays until save.
    EXPECT_TRUE(slib::fileExists(dir.file("mono_stereo_basic_48000.gtrn")));
    lib->save();
    EXPECT_FALSE(slib::fileExists(dir.file("mono_stereo_basic_48000.gtrn")));
}

TEST_F(DirectoryLibrarian, LoadOfAKeyMarkedForDeletionIsRefusedUntilStoredAgain) {
    // Two entries sharing one key: erasing one marks the shared file.
    slib::writeTextFile(
        dir.file("two.dfl"),
        libraryDocument(conversionElement("mono", "stereo",
                                          transformElement(48000, "mono_stereo_basic_48000") +
                                              transformElement(96000, "mono_stereo_basic_48000"))));
    auto lib = open("two.dfl");
    lib->eraseTransform(kMonoStereo, 96000);
    DoubleTransform t;
    try {
        // The entry at 48000 is still in the tables, so the lookup succeeds and the refusal comes
        // from the storage layer. That is why the text differs from the one for a missing entry.
        lib->loadTransformDouble(0, 48000, t);
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Transform not found (erased).");
    }
}

TEST_F(DirectoryLibrarian, RefreshIsRefusedWhileChangesArePending) {
    auto lib = open("std.dfl");
    lib->storeTransform(kMonoStereo, baseStatus(), testTransform(96000, 1, 2));
    try {
        // Refreshing reads the library from disk again, which would lose the unsaved transform.
        // After save there is nothing to lose and the same call goes through.
        lib->refresh();
        ADD_FAILURE();
    } catch (const slib::BadStateException& e) {
        EXPECT_STREQ(e.what(), "Cannot refresh format library as there is pending data to write.");
    }
    lib->save();
    EXPECT_NO_THROW(lib->refresh());
}

TEST_F(DirectoryLibrarian, CacheTakesChangesAndIsIgnoredOnceTheBaseChanges) {
    // Ends with a slash, so paths below can be formed by appending to it.
    const std::string cache = dir.path() + "/cache/";
    {
        auto lib = open("std.dfl", false, false, cache);
        Method m;
        m.Tag = "extra";
        m.Name = "Extra";
        lib->setMethod(m);
        TransformStatus generated = baseStatus();
        // As generated data it leaves the base entry alone.
        generated.Generated = true;
        lib->storeTransform(kMonoStereo, generated, testTransform(44100, 1, 2));
        lib->save();
        EXPECT_EQ(lib->getDocumentPath(), cache + "std.fl/fl.dat");
    }
    const std::string cached = qvtest::readFileBytes(cache + "std.fl/fl.dat");
    // The digest ties the cache to the base library's content and decides on the next open whether
    // the cache still counts.
    EXPECT_NE(cached.find("BaseMD5=\""), std::string::npos);
    // Keys chosen while a cache is in use start with "M" before the stem. The file lies in the
    // cache folder, and the base folder and base document get nothing.
    EXPECT_TRUE(slib::fileExists(cache + "std.fl/Mstd-mono_stereo_basic_44100.gtrn"));
    EXPECT_FALSE(slib::fileExists(dir.file("Mstd-mono_stereo_basic_44100.gtrn")));
    EXPECT_EQ(qvtest::readFileBytes(dir.file("std.dfl")).find("extra"), std::string::npos);

    {
        auto lib = open("std.dfl", false, false, cache);
        // "extra" exists in the cache document alone, so finding it proves that the cache was
        // read.
        EXPECT_TRUE(lib->hasMethod("extra"));
        DoubleTransform t;
        lib->loadTransformDouble(0, 44100, t);
        EXPECT_EQ(t.sampleRate, 44100);
    }
    // Changing the base library makes the recorded digest stale. The next open then falls back to
    // the base without an error, and the cached method is gone.
    slib::writeTextFile(dir.file("std.dfl"),
                        libraryDocument(conversionElement("mono", "stereo", "")));
    auto lib = open("std.dfl", false, false, cache);
    EXPECT_FALSE(lib->hasMethod("extra"));
}

// A stale digest is ignored quietly, but a missing one is an error, since the cache document can
// then not be matched with any base.
TEST_F(DirectoryLibrarian, CacheDocumentWithoutItsDigestFailsWithTheCachePrefix) {
    const std::string cache = dir.path() + "/cache/";
    slib::createDirectories(cache + "std.fl");
    slib::writeTextFile(cache + "std.fl/fl.dat", libraryDocument(""));
    EXPECT_EQ(failureOf<slib::BadXMLException>("std.dfl", false, cache),
              kCachePrefix + "Attribute 'BaseMD5' not found in 'FormatLibrary'.");
}

TEST_F(DirectoryLibrarian, DestructionSavesOnlyWhenAsked) {
    const std::string before = qvtest::readFileBytes(dir.file("std.dfl"));
    {
        auto lib = open("std.dfl", false, false);
        // Leaves a pending change behind when the scope ends. Without the save flag it is dropped,
        // and the file stays byte for byte the same.
        lib->setTag("changed");
    }
    EXPECT_EQ(qvtest::readFileBytes(dir.file("std.dfl")), before);
    {
        auto lib = open("std.dfl", false, true);
        lib->setTag("changed");
    }
    EXPECT_NE(qvtest::readFileBytes(dir.file("std.dfl")).find("Tag=\"changed\""),
              std::string::npos);
}

TEST_F(DirectoryLibrarian, FailedSaveIsReportedAndLeavesTheLibraryWhole) {
    // The library names the file that the store below replaces.
    slib::writeTextFile(
        dir.file("std.dfl"),
        libraryDocument(conversionElement("mono", "stereo",
                                          transformElement(96000, "std-mono_stereo_basic_96000"))));
    auto lib = open("std.dfl");
    lib->storeTransform(kMonoStereo, baseStatus(), testTransform(96000, 1, 2));
    // A folder where the transform file should go makes its write fail.
    std::filesystem::create_directory(dir.file("std-mono_stereo_basic_96000.gtrn"));
    const std::string before = qvtest::readFileBytes(dir.file("std.dfl"));
    // The transform write fails, and the document must not have been replaced by then, or it would
    // name data that was not written.
    EXPECT_THROW(lib->save(), slib::OperatingSystemErrnoException);
    EXPECT_EQ(qvtest::readFileBytes(dir.file("std.dfl")), before);
    // The pending data is kept after the failure, so the same librarian can save again once the
    // obstacle is removed.
    EXPECT_TRUE(lib->hasPendingChanges());
    std::filesystem::remove(dir.file("std-mono_stereo_basic_96000.gtrn"));
    lib->save();
    EXPECT_FALSE(lib->hasPendingChanges());
}

TEST_F(DirectoryLibrarian, StorageKeysThatCouldLeaveTheFolderAreRefused) {
    // Covers both kinds of slash, a drive colon, a leading dot and a dot within the name. The
    // document is refused on opening, before any transform is asked for.
    for (const char* key : {"../escape", "sub/file", "sub\\file", "C:file", ".hidden", "a.b"}) {
        slib::writeTextFile(
            dir.file("evil.dfl"),
            libraryDocument(conversionElement("mono", "stereo", transformElement(48000, key))));
        const std::string message = failureOf<slib::BadDataException>("evil.dfl", false);
        // Compares the start of the message alone, as more text follows the part given here.
        EXPECT_EQ(
            message.rfind(kOpenPrefix + "The storage key '" + key + "' cannot name a file", 0), 0u)
            << message;
    }
    // A conversion whose tags would build such a key cannot store.
    slib::writeTextFile(
        dir.file("tags.dfl"),
        "<FormatLibrary>\n"
        "  <Format ChannelCount=\"1\" FormatFamily=\"Mono\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"A\" Tag=\"../a\"/>\n"
        "  <Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"False\" "
        "Name=\"B\" Tag=\"b\"/>\n"
        "  <Method Name=\"Basic\" Tag=\"basic\" Writeup=\"\"/>\n" +
            conversionElement("../a", "b", "") + "</FormatLibrary>\n");
    auto lib = open("tags.dfl");
    ConversionTag tag;
    tag.FromFormat = "../a";
    tag.ToFormat = "b";
    tag.Method = "basic";
    // The key is built from the tags, so "../a" would put a slash into it. Opening succeeds
    // because the conversion has no entry yet; the store is refused before anything becomes
    // pending.
    EXPECT_THROW(lib->storeTransform(tag, baseStatus(), testTransform(48000, 1, 2)),
                 slib::BadDataException);
    EXPECT_FALSE(lib->hasPendingChanges());
}

TEST_F(DirectoryLibrarian, CacheRefusesATagThatCouldLeaveTheCacheFolder) {
    // The second argument is the library's tag, which names the folder within the cache and so has
    // to meet the same rules as a storage key.
    slib::writeTextFile(dir.file("tag.dfl"), libraryDocument("", "../up"));
    const std::string message =
        failureOf<slib::BadDataException>("tag.dfl", false, dir.path() + "/cache/");
    EXPECT_EQ(message.rfind(kCachePrefix + "The library tag '../up' cannot name a file", 0), 0u)
        << message;
    // Without a cache the tag names nothing and is accepted.
    EXPECT_NO_THROW(open("tag.dfl"));
}

TEST_F(DirectoryLibrarian, TransformFileThatDoesNotFitItsConversionIsRefused) {
    // Replaces the fixture's file with one of two rows for a mono source. Opening the library does
    // not read transform files, so the mismatch shows on loading.
    strans::saveTransformFile(dir.file("mono_stereo_basic_48000.gtrn"), testTransform(48000, 2, 2),
                              strans::Binary32);
    auto lib = open("std.dfl");
    FloatTransform t;
    try {
        lib->loadTransformFloat(0, 48000, t);
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(
            e.what(),
            "The transform of 'mono->stereo(basic)' at 48000 Hz has 2 rows and 2 columns, but its formats "
            "have 1 and 2 channels.");
    }
}

TEST_F(DirectoryLibrarian, BlankKeyHasItsOwnMessage) {
    auto lib = open("std.dfl");
    try {
        // A blank key would give a path made of the extension alone; it is refused with a text of
        // its own.
        lib->storagePath("");
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Bad storage key (blank).");
    }
    EXPECT_EQ(lib->storagePath("k"), dir.path() + "/k.gtrn");
}

TEST_F(DirectoryLibrarian, NulByteInALibraryFileIsAnErrorNamingTheFileAndOffset) {
    std::string methods;
    for (int i = 0; i < 1002; ++i)
        methods += "  <Method Name=\"M\" Tag=\"m" + std::to_string(i) + "\" Writeup=\"\"/>\n";
    const std::string document = "<FormatLibrary Tag=\"std\">\n" + methods + "</FormatLibrary>\n";
    // The NUL right after the second method.
    const std::size_t at = document.find("<Method", document.find("m1\"")) - 1;
    std::string broken = document;
    // The byte replaced is the second indent space of the third method's line, so the length and
    // the other offsets stay as they were.
    broken[at] = '\0';

    slib::writeTextFile(dir.file("nul.dfl"), broken);
    EXPECT_EQ(failureOf<slib::BadDataException>("nul.dfl", false),
              kOpenPrefix + "Failed to read file '" + dir.file("nul.dfl") +
                  "': a text file cannot hold the NUL byte at offset " + std::to_string(at) + ".");

    // In the scrambled form the offset counts the four-byte prefix.
    testing::writeScrambledLibrary(dir.file("nul.afl"), broken);
    EXPECT_EQ(failureOf<slib::BadDataException>("nul.afl", true),
              kOpenPrefix + "Failed to read file '" + dir.file("nul.afl") +
                  "': a library cannot hold the NUL byte at offset " + std::to_string(at + 4) +
                  ".");

    // The same document without the NUL opens with its 1002 methods, so the failures above are due
    // to that one byte.
    slib::writeTextFile(dir.file("whole.dfl"), document);
    EXPECT_EQ(open("whole.dfl")->getMethodCount(), 1002u);
}

TEST_F(DirectoryLibrarian, LibraryOrTransformPathThatIsNoRegularFileIsRefused) {
    // Opening a FIFO for reading normally blocks until a writer appears. The refusal has to come
    // without such a wait, or this test would hang.
    ASSERT_EQ(::mkfifo(dir.file("fifo.dfl").c_str(), 0600), 0);
    EXPECT_EQ(failureOf<slib::OperatingSystemErrnoException>("fifo.dfl", false),
              kOpenPrefix + "Failed to open file '" + dir.file("fifo.dfl") +
                  "'. It is not a regular file.");

    // The regular file must go first, as mkfifo fails if the name exists.
    std::filesystem::remove(dir.file("mono_stereo_basic_48000.gtrn"));
    ASSERT_EQ(::mkfifo(dir.file("mono_stereo_basic_48000.gtrn").c_str(), 0600), 0);
    auto lib = open("std.dfl");
    FloatTransform t;
    try {
        lib->loadTransformFloat(0, 48000, t);
        ADD_FAILURE();
    } catch (const slib::OperatingSystemErrnoException& e) {
        const std::string path = dir.file("mono_stereo_basic_48000.gtrn");
        // A transform load has no open prefix; the file being processed is added at the end
        // instead.
        EXPECT_EQ(std::string(e.what()), "Failed to open file '" + path +
                                             "'. It is not a regular file. [While processing '" +
                                             path + "'.]");
    }
}

TEST_F(DirectoryLibrarian, LibrariesSharingAFolderNeverShareOrOverwriteATransformFile) {
    for (const char* name : {"home.dfl", "studio.dfl"})
        slib::writeTextFile(dir.file(name),
                            libraryDocument(conversionElement("mono", "stereo", "")));
    // A file of the name that home would choose, which home never referenced.
    slib::writeWholeFile(dir.file("home-mono_stereo_basic_44100.gtrn"), "not home's");
    {
        auto home = open("home.dfl");
        // The last argument is the width. It differs for each store here, so a later load shows
        // whose data a file holds.
        home->storeTransform(kMonoStereo, baseStatus(), testTransform(48000, 1, 2, 16, 2));
        // The name for this rate is already taken by a file the library does not refer to, so
        // another one has to be chosen and recorded in the entry.
        home->storeTransform(kMonoStereo, baseStatus(), testTransform(44100, 1, 2, 16, 3));
        home->save();
        auto studio = open("studio.dfl");
        studio->storeTransform(kMonoStereo, baseStatus(), testTransform(48000, 1, 2, 16, 5));
        studio->save();
    }
    // The foreign file still has its content, while both entries of home load with widths 2 and 3.
    // Studio stored the same conversion and rate as home and gets its own width 5.
    EXPECT_EQ(qvtest::readFileBytes(dir.file("home-mono_stereo_basic_44100.gtrn")), "not home's");
    auto home = open("home.dfl");
    const struct {
        int rate;
        std::uint32_t width;
    } expected[] = {{48000, 2}, {44100, 3}};
    for (const auto& e : expected) {
        DoubleTransform t;
        home->loadTransformDouble(0, e.rate, t);
        EXPECT_EQ(t.width, e.width) << e.rate;
    }
    DoubleTransform t;
    open("studio.dfl")->loadTransformDouble(0, 48000, t);
    EXPECT_EQ(t.width, 5u);
}

TEST_F(DirectoryLibrarian, FailedDocumentWriteDeletesNoFileTheOldDocumentNames) {
    // Base data at 48000 and generated data at 96000: erasing the base drops
    // both entries.
    const std::string document =
        libraryDocument(conversionElement("mono", "stereo",
                                          transformElement(48000, "mono_stereo_basic_48000") +
                                              transformElement(96000, "gen96", true)));
    slib::writeTextFile(dir.file("std.dfl"), document);
    strans::saveTransformFile(dir.file("gen96.gtrn"), testTransform(96000, 1, 2), strans::Binary32);
    auto lib = open("std.dfl");
    lib->eraseTransform(kMonoStereo, 48000);

    // A folder in the library file's place makes the document write fail.
    std::filesystem::remove(dir.file("std.dfl"));
    // A folder that is not empty now stands where the document belongs.
    std::filesystem::create_directories(dir.file("std.dfl/x"));
    EXPECT_THROW(lib->save(), slib::OperatingSystemErrnoException);
    EXPECT_TRUE(lib->hasPendingChanges());

    std::filesystem::remove_all(dir.file("std.dfl"));
    // Puts the old document back to see whether it still works. Both of its entries must load, so
    // the failed save cannot have deleted their files: deletion has to wait until the new document
    // is in place.
    slib::writeTextFile(dir.file("std.dfl"), document);
    {
        auto old = open("std.dfl");
        for (const int rate : {48000, 96000}) {
            DoubleTransform t;
            EXPECT_NO_THROW(old->loadTransformDouble(0, rate, t)) << rate;
        }
    }
    // The librarian from before still holds the two deletions and carries them out now that the
    // document can be written.
    lib->save();
    EXPECT_FALSE(slib::fileExists(dir.file("mono_stereo_basic_48000.gtrn")));
    EXPECT_FALSE(slib::fileExists(dir.file("gen96.gtrn")));
}

TEST_F(DirectoryLibrarian, SavesOfTwoWritersKeepEachOthersChanges) {
    auto first = open("std.dfl");
    // Opened before the first writer saves, so its tables lack what that save adds.
    auto second = open("std.dfl");
    TransformStatus generated = baseStatus();
    generated.Generated = true;
    first->storeTransform(kMonoStereo, generated, testTransform(44100, 1, 2));
    Method extra;
    extra.Tag = "extra";
    extra.Name = "Extra";
    first->setMethod(extra);
    first->save();
    second->storeTransform(kMonoStereo, generated, testTransform(88200, 1, 2));
    // Writing its own tables as they are would drop the first writer's method and its entry at
    // 44100. The save must take in the document on disk and apply this writer's changes to it.
    second->save();
    // The second writer's tables now hold the first one's entries too.
    EXPECT_TRUE(second->hasMethod("extra"));

    auto reader = open("std.dfl");
    for (const int rate : {48000, 44100, 88200}) {
        DoubleTransform t;
        EXPECT_NO_THROW(reader->loadTransformDouble(0, rate, t)) << rate;
    }
    EXPECT_TRUE(reader->hasMethod("extra"));

    // A removal by one writer is not undone by the other's next save.
    first->eraseTransform(kMonoStereo, 44100);
    first->save();
    // The second writer still has 44100 in its tables, but the tag is the one thing it has changed
    // itself. Saving must treat the entry as removed by the other writer and not write it back.
    second->setTag("renamed");
    second->save();
    auto after = open("std.dfl");
    TransformStatus status;
    after->getTransformStatus(0, 44100, status);
    // Possible is false for a rate without an entry, so the removal held.
    EXPECT_FALSE(status.Possible);
    EXPECT_EQ(after->getTag(), "renamed");
    EXPECT_FALSE(slib::fileExists(dir.file("std-mono_stereo_basic_44100.gtrn")));
}

}  // namespace
}  // namespace vell3::fl
