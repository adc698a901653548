/*
 * Tests transform files from detecting their form to saving and loading them by path. Most tests
 * write a small transform to a string stream and read it back, or hand the reader bytes that were
 * patched, cut short or made up, then compare the samples or the exact exception message. The path
 * tests go through real files and also check that the path is added to the message of a failure.
 * The last test loads prepared damaged files from a data folder named by an environment variable.
 */
#include "vell3core/strans/transform_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "slib/exceptions.h"
#include "slib/files.h"
#include "support/temp_dir.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

TEST(TransformFilesTest, DetectsTheFormFromFourBytes) {
    struct Case {
        std::string bytes;
        int kind;
    };
    // The fourth byte of a text file is already part of the rate's value, so detection accepts a
    // digit as well as a newline there; a bad value is left for the reader to find.
    const Case cases[] = {
        {"sr=4", Text}, {"sr=\n", Text}, {"trn8", Binary64}, {"trn4", Binary32}, {"trn2", Packed24},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        EXPECT_EQ(detectTransformFileKind(in), c.kind) << c.bytes;
    }
}

// Turns the outcome of detection into one string. The prefix tells which exception type was
// thrown, so a comparison checks type and message together.
std::string detectionError(const std::string& bytes) {
    std::istringstream in(bytes);
    try {
        detectTransformFileKind(in);
    } catch (const slib::BadDataException& e) {
        return std::string("data: ") + e.what();
    } catch (const slib::OperatingSystemErrnoException& e) {
        return std::string("os: ") + e.what();
    }
    return "detected";
}

TEST(TransformFilesTest, RefusesLegacyAndUnknownStarts) {
    const std::string unknown =
        "os: Failed to read a transform from a file. [16] Are you sure this is a transform file?";
    // The fourth byte decides: "bin" followed by the byte 8 is known as legacy, while "bin9" below
    // is merely unknown.
    EXPECT_EQ(detectionError(std::string("bin\x08", 4)),
              "data: Transform is in an unsupported legacy format.");
    EXPECT_EQ(detectionError("bin9"), unknown);
    EXPECT_EQ(detectionError("trn1"), unknown);
    EXPECT_EQ(detectionError("trn "), unknown);
    EXPECT_EQ(detectionError("s r="), unknown);
    // Three bytes are too few to decide, even though they match a text file, and this gets the
    // code 15 instead of 16.
    EXPECT_EQ(detectionError("sr="), "os: Failed to read a transform from a file. [15]");
    std::istringstream failed("sr=1");
    // The bytes are a good start, so the exception can only come from the stream having failed
    // before the call.
    failed.setstate(std::ios_base::failbit);
    EXPECT_THROW(detectTransformFileKind(failed), slib::OperatingSystemErrnoException);
}

// A wrapping window with a delay-like structure and a plain gain matrix.
TimeDomainTransform<double, 1> wrappingWindow() {
    // Start 6 and width 5 in filters of 8 samples cover the positions 6, 7, 0, 1 and 2. Positions
    // 3 to 5 lie outside the window and are zero in each filter, so the round trip can compare
    // whole filters even if a form keeps only the window.
    auto t = makeTransform<double>(44100, 6, 5, 2, 2,
                                   {{0.5, -0.25, 0.125, 0, 0, 0, 0.75, -1.0},
                                    {0.001, 0, 0.3, 0, 0, 0, -0.6, 0.2},
                                    {1.0 / 3, 2.0 / 3, 0.1, 0, 0, 0, 0.7, 0.9},
                                    {0, 0, 0, 0, 0, 0, 0, 1e-3}});
    return t;
}

TimeDomainTransform<double, 1> gainMatrix() {
    return makeTransform<double>(48000, 0, 1, 2, 3, {{1}, {-0.5}, {0.3}, {0}, {0.7071067812}, {2}});
}

TEST(TransformFilesTest, RoundTripsEveryKind) {
    for (const auto& original : {wrappingWindow(), gainMatrix()}) {
        // The largest magnitude over all filters, not per filter, sets the error allowed for the
        // packed kinds below: 1 for the wrapping window, 2 for the gain matrix.
        double largest = 0;
        for (const auto& f : original.filters) {
            for (double s : f) {
                largest = std::max(largest, std::fabs(s));
            }
        }
        // Counts through the kinds by number, so it relies on them being consecutive, with Text
        // first and Packed24 last.
        for (int kind = Text; kind <= Packed24; ++kind) {
            std::stringstream file;
            file.imbue(std::locale::classic());
            writeTransform(kind, original, file);
            TimeDomainTransform<double, 1> back;
            readTransform(file, back);
            ASSERT_EQ(back.filters.getRows(), original.filters.getRows()) << kind;
            ASSERT_EQ(back.filters.getCols(), original.filters.getCols()) << kind;
            EXPECT_EQ(back.start, original.start);
            EXPECT_EQ(back.width, original.width);
            EXPECT_EQ(back.sampleRate, original.sampleRate);
            // Each packed kind has 4 bits more than the one before, starting at 8. Below Packed8
            // the result means nothing and is not used.
            const int bits = 8 + 4 * (kind - Packed8);
            // The largest sample takes the top code, 2^(bits-1) - 1, and rounding errs by at most
            // half a step. With 8 bits and a largest sample of 2 that is 0.5 * 2 / 127, about
            // 0.0079.
            const double halfStep =
                kind >= Packed8 ? 0.5 * largest / (std::ldexp(1.0, bits - 1) - 1) : 0;
            for (std::uint32_t f = 0; f < back.filters.getCount(); ++f) {
                ASSERT_EQ(back.filters[f].getLength(), original.filters[f].getLength());
                for (std::uint32_t i = 0; i < back.filters[f].getLength(); ++i) {
                    const double want = original.filters[f][i];
                    const double got = back.filters[f][i];
                    if (kind == Text) {
                        EXPECT_NEAR(got, want, 1e-9) << "text";
                    } else if (kind == Binary64) {
                        EXPECT_EQ(got, want);
                    } else if (kind == Binary32) {
                        // Narrowing to float is the one loss allowed here: 0.1 must come back as
                        // 0.1f exactly.
                        EXPECT_EQ(got, static_cast<float>(want));
                    } else {
                        // The small factor leaves room for floating-point rounding when a sample
                        // falls almost exactly between two codes.
                        EXPECT_NEAR(got, want, halfStep * (1 + 1e-6)) << "bits " << bits;
                    }
                }
            }
        }
    }
}

TEST(TransformFilesTest, NonFiniteSamplesAreRefusedWhenWrittenOrRead) {
    const double refused[] = {NAN, INFINITY, -INFINITY};
    const char* const names[] = {"nan", "inf", "-inf"};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(names[v]);
        // The bad value is the last sample of the last filter, so a check that stops early would
        // miss it. The message counts both from zero.
        auto t = makeTransform<double>(48000, 0, 2, 1, 2, {{0.5, 0.25}, {0.125, refused[v]}});
        const std::string message = std::string("Invalid transform: sample 1 of filter 1 is ") +
                                    names[v] + ", not a finite number.";
        try {
            t.validate();
            ADD_FAILURE();
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        for (int kind = Text; kind <= Packed24; ++kind) {
            std::stringstream file;
            EXPECT_THROW(writeTransform(kind, t, file), slib::BadDataException) << kind;
        }

        // A file that holds one: the finite 0.75 written, then patched.
        t.filters[1][1] = 0.75;
        std::ostringstream binary;
        writeTransform(Binary32, t, binary);
        std::string bytes = binary.str();
        const float three = 0.75f;
        const float bad = static_cast<float>(refused[v]);
        // 0.75 differs from the other samples (0.5, 0.25 and 0.125), so its byte pattern
        // identifies the one to patch.
        const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&three), 4));
        ASSERT_NE(at, std::string::npos);
        // Four bytes replace four, so the sizes promised by the head still hold and only the value
        // can be refused.
        bytes.replace(at, 4, std::string(reinterpret_cast<const char*>(&bad), 4));
        std::istringstream in(bytes);
        TimeDomainTransform<float, 1> back;
        try {
            readTransform(in, back);
            ADD_FAILURE();
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }

        std::ostringstream text;
        text.imbue(std::locale::classic());
        writeTransform(Text, t, text);
        std::string written = text.str();
        const std::size_t sample = written.find("0.75");
        ASSERT_NE(sample, std::string::npos) << written;
        // Text has no fixed offsets, so a three-letter "nan" may replace the four characters of
        // the number. Only the exception's type is checked for this form.
        written.replace(sample, 4, names[v]);
        std::istringstream textIn(written);
        TimeDomainTransform<double, 1> textBack;
        EXPECT_THROW(readTransform(textIn, textBack), slib::BadDataException) << written;
    }
}

TEST(TransformFilesTest, ReadsFromTheCurrentPositionOfAMemoryBlock) {
    std::ostringstream out;
    out << "prefix";
    writeTransform(Packed16, gainMatrix(), out);
    const std::string bytes = out.str();
    slib::MemoryStreamBuffer memory;
    memory.begin = bytes.data();
    // Six bytes skip "prefix", while begin stays at the start of the block: a reader that went
    // back to position 0 would meet "pref" and fail. The buffer points into bytes, which must
    // outlive it.
    memory.current = bytes.data() + 6;
    memory.end = bytes.data() + bytes.size();
    std::istream in(&memory);
    TimeDomainTransform<float, 1> back;
    readTransform(in, back);
    EXPECT_EQ(back.filters.getCount(), 6u);
    // With 16 bits and a largest sample of 2, half a step is about 0.00003, well within the
    // tolerance.
    EXPECT_NEAR(back.filters[1][0], -0.5f, 1e-4f);
}

TEST(TransformFilesTest, UnknownKindsWriteNothing) {
    std::ostringstream out;
    // A number on either side of the valid kinds is ignored without an exception, so a caller
    // learns of it only from the empty output.
    writeTransform(8, gainMatrix(), out);
    writeTransform(-1, gainMatrix(), out);
    EXPECT_TRUE(out.str().empty());
}

TEST(TransformFilesTest, SavesAndLoadsByPath) {
    qvtest::TempDir dir;
    const std::string path = dir.file("decoder.trn");
    saveTransformFile(path, wrappingWindow(), Binary64);
    saveTransformFile(path, gainMatrix(), Text);  // truncates
    // The first save began with a binary tag, so this text start shows that the second one
    // replaced it.
    EXPECT_EQ(qvtest::readFileBytes(path).substr(0, 9), "sr=48000\n");
    TimeDomainTransform<float, 1> back;
    loadTransformFile(path, back);
    // Filters are numbered row by row: index 5 is row 1, column 2 of the 2 x 3 matrix, whose only
    // sample is 2.
    EXPECT_EQ(samplesOf(back.filters[5]), (std::vector<float>{2}));
}

TEST(TransformFilesTest, PathFailuresNameThePath) {
    qvtest::TempDir dir;
    const std::string missing = dir.file("missing.trn");
    TimeDomainTransform<double, 1> t;
    try {
        loadTransformFile(missing, t);
        FAIL();
    } catch (const slib::OperatingSystemErrnoException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to read a transform from a stream. [No such file or directory] "
                  "[While processing '" +
                      missing + "'.]");
    }

    const std::string packed = dir.file("bad.trn");
    {
        std::ofstream out(packed, std::ios::binary);
        // The tag alone passes detection, so the failure arises later, inside the packed reader,
        // which adds its own context before the path is added.
        out << "trn2";
    }
    try {
        loadTransformFile(packed, t);
        FAIL();
    } catch (const slib::OperatingSystemErrnoException& e) {
        // The packed context first, the path after it.
        EXPECT_EQ(std::string(e.what()),
                  "Failed to read a transform from a file. [5] [While reading from Pakked "
                  "storage.] [While processing '" +
                      packed + "'.]");
    }

    TimeDomainTransform<double, 1> invalid = gainMatrix();
    // A zero width fails validation, and the message must name the path just as a failure of the
    // file system does.
    invalid.width = 0;
    try {
        saveTransformFile(dir.file("x.trn"), invalid, Text);
        FAIL();
    } catch (const slib::BadDataException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid transform: A transform width was zero. [While processing '" +
                      dir.file("x.trn") + "'.]");
    }
    EXPECT_THROW(saveTransformFile(dir.file("no/such/dir.trn"), gainMatrix(), Binary32),
                 slib::OperatingSystemErrnoException);
}

TEST(TransformFilesTest, TextTrailingBlankLineIsRefused) {
    // The newline after "1 2" ends that row; the one after it makes a further, empty row, which is
    // refused rather than skipped.
    std::istringstream in("sr=48000\nstart=0\nwidth=1\n\n1 2\n\n");
    TimeDomainTransform<double, 1> t;
    try {
        readTransform(in, t);
        FAIL();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Inconsistent row counts.");
    }
}

// Files that claim far more than they hold, or whose coded data is broken,
// fail with a clear message without allocating what their headers ask for.
TEST(TransformFilesTest, HostileFilesFailCleanly) {
    const char* dataDir = std::getenv("QV_TEST_DATA");
    // Stops here when the variable is unset, since building a string from a null pointer below
    // would be undefined.
    ASSERT_NE(dataDir, nullptr);
    struct Case {
        const char* file;
        const char* messageStart;
    };
    const Case cases[] = {
        {"huge_rows_cols.trn", "Transform is too large (4294967295 x 4294967295"},
        {"huge_length.trn", "Transform is too large (1 x 1 filters of 4294967280"},
        {"data_beyond_end.trn", "Transform file is truncated"},
        {"truncated_packed.trn",
         "Failed to read a transform. [While reading from Pakked storage.]"},
        {"order_over_count.trn", "Packed transform data is corrupt"},
        {"endless_ones.trn", "Packed transform data is corrupt: a value is out of range."},
        {"trailing_blank_line.trn", "Inconsistent row counts."},
        {"legacy.trn", "Transform is in an unsupported legacy format."},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(dataDir) + "/transforms/" + c.file;
        // Loads each file once as float and once as double, so both instantiations of the readers
        // must refuse it with the same message.
        for (int precision = 0; precision < 2; ++precision) {
            std::string message = "no exception";
            try {
                if (precision == 0) {
                    TimeDomainTransform<float, 1> t;
                    loadTransformFile(path, t);
                } else {
                    TimeDomainTransform<double, 1> t;
                    loadTransformFile(path, t);
                }
            } catch (const slib::StringException& e) {
                message = e.what();
            }
            EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.file << ": " << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace vell3::strans
