// ctest-label: threads
// Several threads using one directory-based and one packed librarian at once:
// each guards its tables and loads with its own mutex.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/directory_based_format_librarian.h"
#include "vell3core/fl/library_files.h"
#include "vell3core/fl/pak_format_librarian.h"
#include "vell3core/fl/pak_library_writer.h"

namespace vell3::fl {
namespace {

using testing::conversionElement;
using testing::libraryDocument;
using testing::testTransform;
using testing::transformElement;

TEST(LibrarianThreads, LoadsStoresAndQueriesRunSideBySide) {
    qvtest::TempDir dir;
    aspace::BasicAcousticFactory factory;
    slib::NullLog log;
    slib::writeTextFile(dir.file("std.dfl"),
                        libraryDocument(conversionElement(
                            "mono", "stereo", transformElement(48000, "mono_stereo_basic_48000"))));
    strans::saveTransformFile(dir.file("mono_stereo_basic_48000.gtrn"), testTransform(48000, 1, 2),
                              strans::Binary32);
    DirectoryBasedFormatLibrarian directory(dir.file("std.dfl"), "", &factory, false, false);
    // Packed before the threads start, so both librarians offer the same 48000 Hz transform.
    writePakLibrary(directory, dir.file("std.pfl"), strans::Binary32);
    PAKFormatLibrarian packed(dir.file("std.pfl"), dir.path(), true, &factory, &log);

    ConversionTag tag;
    tag.FromFormat = "mono";
    tag.ToFormat = "stereo";
    tag.Method = "basic";
    TransformStatus generated;
    generated.Possible = true;
    generated.Generated = true;

    // Counted by all threads, so it has to be atomic; it is compared only after they have been
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        // n is captured by value because the loop changes it while earlier threads run. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, n] {
            try {
                for (int i = 0; i < 20; ++i) {
                    FloatTransform f;
                    directory.loadTransformFloat(0, 48000, f);
                    packed.loadTransformFloat(0, 48000, f);
                    // Each thread has its own rate: 22050, 23050, 24050 or 25050. Its 20 rounds
                    // replace the same entry, so the final number of rates is known.
                    const int rate = 22050 + 1000 * n;
                    directory.storeTransform(tag, generated, testTransform(rate, 1, 2));
                    packed.storeTransform(tag, generated, testTransform(rate, 1, 2));
                    TransformStatus s;
                    packed.getTransformStatus(0, rate, s);
                    // The three formats and the tag "std" come from libraryDocument and must read
                    // the same while other threads store.
                    if (!s.Possible || directory.getFormatCount() != 3 || packed.getTag() != "std")
                        ++failures;
                    // The answer depends on timing and is ignored; the call is here to run beside
                    // the stores.
                    directory.hasPendingChanges();
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    SampleRateVector rates;
    directory.getSampleRates(0, rates);
    // Four thread rates plus the original 48000.
    EXPECT_EQ(rates.getLength(), 5u);
    directory.save();
    EXPECT_FALSE(directory.hasPendingChanges());
}

TEST(LibrarianThreads, WritersSavingOneLibraryAtOnceKeepEveryEntry) {
    qvtest::TempDir dir;
    aspace::BasicAcousticFactory factory;
    slib::writeTextFile(dir.file("std.dfl"),
                        libraryDocument(conversionElement(
                            "mono", "stereo", transformElement(48000, "mono_stereo_basic_48000"))));
    strans::saveTransformFile(dir.file("mono_stereo_basic_48000.gtrn"), testTransform(48000, 1, 2),
                              strans::Binary32);
    ConversionTag tag;
    tag.FromFormat = "mono";
    tag.ToFormat = "stereo";
    tag.Method = "basic";
    TransformStatus generated;
    generated.Possible = true;
    generated.Generated = true;

    // Each writer has its own librarian (as separate processes would) and
    // its own rate.
    constexpr int kWriters = 8;
    std::vector<std::unique_ptr<DirectoryBasedFormatLibrarian>> writers;
    // All librarians are opened before the first thread starts, so each knows only the 48000 Hz
    // entry. A save that just wrote its own table would drop the other writers' rates; the entries
    // already in the file have to be merged in.
    for (int n = 0; n < kWriters; ++n)
        writers.push_back(std::make_unique<DirectoryBasedFormatLibrarian>(dir.file("std.dfl"), "",
                                                                          &factory, false, false));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kWriters; ++n) {
        threads.emplace_back([&, n] {
            try {
                // Rates run from 8000 to 15000, one per writer. The vector no longer grows, so
                // threads may use their own elements without a lock.
                writers[n]->storeTransform(tag, generated, testTransform(8000 + 1000 * n, 1, 2));
                writers[n]->save();
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);

    // A fresh librarian sees what is really in the file; a writer's own table may lack entries
    // that others saved.
    DirectoryBasedFormatLibrarian reader(dir.file("std.dfl"), "", &factory, false, false);
    SampleRateVector rates;
    reader.getSampleRates(0, rates);
    EXPECT_EQ(rates.getLength(), static_cast<std::uint32_t>(kWriters + 1));
    for (int n = 0; n < kWriters; ++n) {
        FloatTransform f;
        // The count above proves only the table entries; loading also needs the data behind each
        // rate.
        EXPECT_NO_THROW(reader.loadTransformFloat(0, 8000 + 1000 * n, f)) << n;
    }
}

}  // namespace
}  // namespace vell3::fl
