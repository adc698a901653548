/*
 * Exercises the slib path, file and memory stream functions against real files in a temporary
 * folder that each file test creates for itself. Expected failures go through errorOf, which cuts
 * off the C library's error text and marks messages that have none. The write tests also compare
 * the folder listing afterwards, so a leftover temporary file counts as a failure. The
 * MemoryStream fixture needs no files: it points a stream buffer at a four-byte array and watches
 * its cursor directly.
 */
#include "slib/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <string>
#include <vector>

#include "slib/exceptions.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using slib::OperatingSystemErrnoException;

void putFile(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes as given, and an existing file is emptied first. The destructor
    // flushes and closes the file before the caller goes on.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The message of the OperatingSystemErrnoException that call throws, without
// the C library's error text.
template <typename F>
std::string errorOf(F call) {
    try {
        call();
    } catch (const OperatingSystemErrnoException& e) {
        const std::string message = e.what();
        // Everything from the first " [" on is dropped, so a path that contains those characters
        // would be cut short too.
        const std::size_t bracket = message.find(" [");
        return bracket == std::string::npos ? message + " (no errno text)"
                                            : message.substr(0, bracket);
    }
    return "(no error)";
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SplitPath, Table) {
    struct Case {
        const char* path;
        const char* directory;
        const char* baseName;
        const char* extension;
    };
    // Both slashes separate folders, and the directory keeps its final separator. The extension
    // starts after the last dot of the name; a dot in a folder name or at the very start does not
    // count, so ".hidden" has none but ".a.b" has "b". A colon ends the directory after a single
    // letter, as in "C:name", but not in "ab:c.x". For "name." the dot itself is lost, so the
    // three parts do not always add up to the path.
    const Case cases[] = {
        {"dir\\sub/name.tar.pfl", "dir\\sub/", "name.tar", "pfl"},
        {"name.afl", "", "name", "afl"},
        {"name", "", "name", ""},
        {".hidden", "", ".hidden", ""},
        {".a.b", "", ".a", "b"},
        {"dir.d/name", "dir.d/", "name", ""},
        {"C:name", "C:", "name", ""},
        {"C:", "C:", "", ""},
        {"ab:c.x", "", "ab:c", "x"},
        {"/abs/path/", "/abs/path/", "", ""},
        {"", "", "", ""},
        {"name.", "", "name", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so a part that splitPath leaves untouched instead of clearing is
        // noticed.
        std::string directory = "x", baseName = "x", extension = "x";
        slib::splitPath(c.path, directory, baseName, extension);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(baseName, c.baseName) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(slib::getDirectory(c.path), c.directory) << c.path;
    }
}

TEST(FileExists, Table) {
    qvtest::TempDir dir;
    putFile(dir.file("file"), "x");
    fs::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        bool exists;
    };
    // A folder counts as existing. A path below a regular file is simply absent and not an error,
    // and so is the empty path.
    const Case cases[] = {
        {dir.file("file"), true},        {dir.file("folder"), true},
        {dir.file("missing"), false},    {dir.file("missing/below"), false},
        {dir.file("file/below"), false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slib::fileExists(c.path), c.exists) << c.path;
}

TEST(CreateDirectories, CreatesMissingParents) {
    qvtest::TempDir dir;
    // Trailing and doubled separators are accepted, and a backslash separates folders as well:
    // "f\\" creates the folder f.
    const std::vector<std::string> paths = {
        dir.file("a/b/c"), dir.file("d/e//"), dir.file("f\\"),
        dir.file("a/b/c"),  // existing: accepted silently
        dir.file("a"),
    };
    for (const auto& path : paths) {
        EXPECT_NO_THROW(slib::createDirectories(path)) << path;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir.file("d/e")));
    EXPECT_TRUE(fs::is_directory(dir.file("f")));
    // With no folder name in the path there is nothing to create, and that is no error.
    EXPECT_NO_THROW(slib::createDirectories(""));
    EXPECT_NO_THROW(slib::createDirectories("///"));
}

TEST(CreateDirectories, ParentIsAFile) {
    qvtest::TempDir dir;
    putFile(dir.file("file"), "x");
    // The message names the first folder that could not be created, file/sub, and not the full
    // path that was asked for.
    EXPECT_EQ(errorOf([&] { slib::createDirectories(dir.file("file/sub/leaf/")); }),
              "Failed to create directory '" + dir.file("file/sub") + "'.");
    EXPECT_EQ(errorOf([&] { slib::createDirectories(dir.file("file/sub")); }),
              "Failed to create directory '" + dir.file("file/sub") + "'.");
}

TEST(GetFileSize, SizesAndFailures) {
    qvtest::TempDir dir;
    putFile(dir.file("empty"), "");
    putFile(dir.file("five"), "12345");
    fs::create_directory(dir.file("folder"));
    EXPECT_EQ(slib::getFileSize(dir.file("empty")), 0);
    EXPECT_EQ(slib::getFileSize(dir.file("five")), 5);
    const std::string missing = dir.file("missing");
    const std::string folder = dir.file("folder");
    EXPECT_EQ(errorOf([&] { slib::getFileSize(missing); }),
              "Failed to open file '" + missing + "'.");
    // A folder is refused with an error text from the system, unlike the FIFO and the device
    // further down, whose message has none.
    EXPECT_EQ(errorOf([&] { slib::getFileSize(folder); }), "Failed to open file '" + folder + "'.");
}

TEST(ReadWholeFile, BytesUnchanged) {
    qvtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The binary case gives its length of 5, because a string built from the literal alone would
    // end at the leading NUL. It also holds a lone 0xff and 0x1a, which text modes on some systems
    // take for the end of the file.
    const Case cases[] = {
        {"empty", ""},
        {"crlf", "a\r\nb\r\n"},
        {"binary", std::string("\0\xff\r\n\x1a", 5)},
        {"big", std::string(200000, 'q')},
    };
    for (const auto& c : cases) {
        putFile(dir.file(c.name), c.bytes);
        // Old contents must be replaced, not appended to, even when the file is empty.
        std::string contents = "previous";
        slib::readWholeFile(dir.file(c.name), contents);
        EXPECT_EQ(contents, c.bytes) << c.name;
    }
}

TEST(ReadWholeFile, RefusedSources) {
    qvtest::TempDir dir;
    fs::create_directory(dir.file("folder"));
    const std::string folder = dir.file("folder");
    const std::string missing = dir.file("missing");
    std::string contents;
    EXPECT_EQ(errorOf([&] { slib::readWholeFile(folder, contents); }),
              "Failed to open file '" + folder + "'.");
    EXPECT_EQ(errorOf([&] { slib::readWholeFile(missing, contents); }),
              "Failed to open file '" + missing + "'.");

    // A sparse file beyond the 32-bit size range is refused before a buffer
    // of its size is allocated.
    const std::string huge = dir.file("huge");
    putFile(huge, "");
    // 5 << 30 is 5368709120, above the 32-bit limit of 4294967296. The 64-bit type is needed
    // because the shift would overflow an int. Extending a file this way usually takes up no disk
    // space.
    if (::truncate(huge.c_str(), std::int64_t{5} << 30) != 0)
        GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
    EXPECT_EQ(errorOf([&] { slib::readWholeFile(huge, contents); }),
              "Failed to read file '" + huge + "'.");
}

TEST(ReadTextFile, LineEnds) {
    qvtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Puts the CR at offset 65535 and the LF at 65536, so a reader that takes 65536 bytes at a
    // time sees them in different chunks and has to remember the CR.
    std::string boundary(65535, 'a');
    boundary += "\r\nz";
    // A CR is dropped only directly before an LF: "a\r\r\n" loses one of its two, and a lone CR
    // stays, even at the end of the file.
    const Case cases[] = {
        {"empty", "", ""},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr", "a\rb\r", "a\rb\r"},
        {"cr cr lf", "a\r\r\n", "a\r\n"},
        {"large", std::string(150000, 'x') + "\r\nend", std::string(150000, 'x') + "\nend"},
        {"crlf across a read chunk", boundary, std::string(65535, 'a') + "\nz"},
    };
    for (const auto& c : cases) {
        putFile(dir.file("f"), c.bytes);
        EXPECT_EQ(slib::readTextFile(dir.file("f")), c.text) << c.name;
    }
}

TEST(ReadTextFile, Failures) {
    qvtest::TempDir dir;
    const std::string missing = dir.file("missing");
    EXPECT_EQ(errorOf([&] { slib::readTextFile(missing); }),
              "Failed to open file '" + missing + "'.");
    EXPECT_EQ(errorOf([&] { slib::readTextFile(dir.path()); }),
              "Failed to open file '" + dir.path() + "'.");

    // A sparse file beyond the 32-bit size range is refused before it is read.
    const std::string huge = dir.file("huge");
    putFile(huge, "");
    if (::truncate(huge.c_str(), std::int64_t{5} << 30) != 0)
        GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
    EXPECT_EQ(errorOf([&] { slib::readTextFile(huge); }), "Failed to read file '" + huge + "'.");
}

TEST(ReadTextFile, NulByteIsAnErrorNamingItsOffset) {
    qvtest::TempDir dir;
    const std::string path = dir.file("doc.dfl");
    // A NUL early in a second read chunk, with a CR LF before it: the offset
    // counts the file's bytes.
    const std::string cases[] = {std::string("ab\0cd", 5),
                                 std::string(70000, 'a') + "\r\n" + std::string("\0tail", 5)};
    // In the second case the NUL follows 70000 letters and the two line end bytes, so it is at
    // 70002. Counting after the CR was dropped would give 70001.
    const std::size_t offsets[] = {2, 70002};
    for (int i = 0; i < 2; ++i) {
        putFile(path, cases[i]);
        try {
            // Thrown as BadDataException, which errorOf does not catch, so the message is examined
            // by hand.
            slib::readTextFile(path);
            ADD_FAILURE() << i;
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Failed to read file '" + path +
                          "': a text file cannot hold the NUL byte at offset " +
                          std::to_string(offsets[i]) + ".");
        }
    }
}

TEST(ReadFiles, OnlyRegularFilesAreOpened) {
    qvtest::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without the check, opening the FIFO would wait for a writer for ever.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        // The last part is added by errorOf and shows that this refusal carries no system error
        // text.
        const std::string refused =
            "Failed to open file '" + path + "'. It is not a regular file. (no errno text)";
        std::string contents;
        EXPECT_EQ(errorOf([&] { slib::readTextFile(path); }), refused);
        EXPECT_EQ(errorOf([&] { slib::readWholeFile(path, contents); }), refused);
        EXPECT_EQ(errorOf([&] { slib::getFileSize(path); }), refused);
        // A missing file passes this check; it is the opening of it that reports the error.
        EXPECT_NO_THROW(slib::checkRegularFile(dir.file("missing")));
    }
}

TEST(WriteFiles, RoundTripAndReplace) {
    qvtest::TempDir dir;
    const std::string path = dir.file("doc.afl");
    // Longer than the new content, so bytes left over from the old file would show. The mode 0640
    // set next is unlikely to be what a newly created file would get by default.
    putFile(path, "a much longer previous content that must disappear");
    ::chmod(path.c_str(), 0640);

    // The explicit length of 11 keeps the NUL and the four bytes after it.
    const std::string bytes("<x/>\r\n\0tail", 11);
    slib::writeWholeFile(path, bytes);
    EXPECT_EQ(qvtest::readFileBytes(path), bytes);
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";

    slib::writeTextFile(path, "line 1\nline 2\n");
    // Line ends are written as they are, with no CR added, so readTextFile gives back the same
    // text.
    EXPECT_EQ(qvtest::readFileBytes(path), "line 1\nline 2\n");
    EXPECT_EQ(slib::readTextFile(path), "line 1\nline 2\n");

    // Empty content still has to create the file.
    slib::writeWholeFile(dir.file("new"), "");
    EXPECT_TRUE(fs::exists(dir.file("new")));
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"doc.afl", "new"}));
}

TEST(WriteFiles, UnwritablePlaces) {
    qvtest::TempDir dir;
    putFile(dir.file("file"), "x");
    fs::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        const char* wholeFileError;
    };
    // Places that refuse even root: below a regular file, a missing folder,
    // the kernel's process folder, and a path that names a folder.
    const Case cases[] = {
        {dir.file("file/doc"), "Failed to create file"},
        {dir.file("missing/doc"), "Failed to create file"},
        {"/proc/self/qv-test-doc", "Failed to create file"},
        {dir.file("folder"), "Failed to write to file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { slib::writeWholeFile(c.path, "data"); }),
                  std::string(c.wholeFileError) + " '" + c.path + "'.");
        EXPECT_EQ(errorOf([&] { slib::writeTextFile(c.path, "data"); }),
                  "Failed to write to file '" + c.path + "'.");
    }
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"file", "folder"}));
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

// Lowers the largest file this process may write, the way a full disk stops a
// write part way, and restores it afterwards.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. When the signal
        // is ignored, the write fails with an error code instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays, since without it an ordinary
        // process could not raise the soft one again.
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the low limit
        // is in force.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST(WriteFiles, FullDiskKeepsThePreviousDocument) {
    qvtest::TempDir dir;
    const std::string path = dir.file("library.afl");
    putFile(path, "<Library/>");
    const std::string big(20000, 'x');
    // Declared outside the block so that the results are compared after the limit is lifted; a
    // report written to a file would be subject to it as well.
    std::string wholeError, textError;
    {
        ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        wholeError = errorOf([&] { slib::writeWholeFile(path, big); });
        textError = errorOf([&] { slib::writeTextFile(path, big); });
    }
    EXPECT_EQ(wholeError, "Failed to write to file '" + path + "'.");
    EXPECT_EQ(textError, "Failed to write to file '" + path + "'.");
    // A failed write must leave the old document whole, so it cannot empty the target before the
    // new data is stored.
    EXPECT_EQ(qvtest::readFileBytes(path), "<Library/>");
    // The partly written data must not stay behind under another name either.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"library.afl"}));
}

class MemoryStream : public ::testing::Test {
protected:
    // The buffer reads straight from block: end points one past the last byte and current is the
    // read cursor, which the tests move and inspect.
    MemoryStream() {
        buffer.begin = block;
        buffer.end = block + 4;
        buffer.current = block;
    }
    const char block[4] = {'a', 'b', '\xff', 'd'};
    slib::MemoryStreamBuffer buffer;
};

TEST_F(MemoryStream, ReadsEachByteThenEnd) {
    std::istream in(&buffer);
    // The third byte must arrive as 255. Passed on as a signed char it would be -1, which is the
    // usual eof value.
    const int expected[] = {'a', 'b', 0xff, 'd'};
    for (int byte : expected)
        EXPECT_EQ(in.get(), byte);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
}

TEST_F(MemoryStream, InAvailAndPeek) {
    std::istream in(&buffer);
    // Counts the unread bytes: four at first and three after get, while peek leaves the cursor
    // where it is.
    EXPECT_EQ(buffer.in_avail(), 4);
    EXPECT_EQ(in.peek(), 'a');
    EXPECT_EQ(in.get(), 'a');
    EXPECT_EQ(buffer.in_avail(), 3);
    char rest[3];
    in.read(rest, 3);
    EXPECT_EQ(in.gcount(), 3);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // 'd' is one.
    EXPECT_EQ(std::string(rest, 3),
              "b\xff"
              "d");
}

TEST_F(MemoryStream, Seeks) {
    using std::ios_base;
    struct Case {
        long long start;  // cursor before the seek
        long long offset;
        ios_base::seekdir direction;
        ios_base::openmode mode;
        long long result;  // -1: refused, cursor unchanged
    };
    // A seek must land on an existing byte, 0 to 3 here. The position just past the end is
    // refused, so offset 0 from the end fails and -1 gives 3. The mode must include in; out alone
    // is refused. The two extreme offsets guard the arithmetic: adding the maximum to cursor 1
    // would overflow, so the range has to be checked without forming that sum.
    const Case cases[] = {
        {0, 3, ios_base::beg, ios_base::in, 3},
        {0, 4, ios_base::beg, ios_base::in, -1},
        {0, 0, ios_base::beg, ios_base::in, 0},
        {0, -1, ios_base::beg, ios_base::in, -1},
        {2, 1, ios_base::cur, ios_base::in, 3},
        {2, -2, ios_base::cur, ios_base::in, 0},
        {2, -3, ios_base::cur, ios_base::in, -1},
        {2, 2, ios_base::cur, ios_base::in, -1},
        {0, -1, ios_base::end, ios_base::in, 3},
        {0, -4, ios_base::end, ios_base::in, 0},
        {0, 0, ios_base::end, ios_base::in, -1},
        {1, 2, ios_base::beg, ios_base::out, -1},
        {1, 2, ios_base::beg, ios_base::in | ios_base::out, 2},
        {1, std::numeric_limits<long long>::max(), ios_base::cur, ios_base::in, -1},
        {1, std::numeric_limits<long long>::min(), ios_base::cur, ios_base::in, -1},
    };
    for (const auto& c : cases) {
        buffer.current = block + c.start;
        const auto result = buffer.pubseekoff(c.offset, c.direction, c.mode);
        EXPECT_EQ(static_cast<long long>(result), c.result)
            << "start " << c.start << " offset " << c.offset;
        // After a refusal the cursor must still be at its start, not clamped to the nearest end.
        EXPECT_EQ(buffer.current - block, c.result < 0 ? c.start : c.result);
    }
    buffer.current = block;
    EXPECT_EQ(static_cast<long long>(buffer.pubseekpos(3)), 3);
    EXPECT_EQ(static_cast<long long>(buffer.pubseekpos(4)), -1);
    EXPECT_EQ(buffer.current - block, 3);
}

TEST_F(MemoryStream, StreamSeekThenRead) {
    std::istream in(&buffer);
    in.seekg(3);
    EXPECT_EQ(in.get(), 'd');
    in.seekg(1);
    EXPECT_EQ(in.get(), 'b');
    // Position 4 is the end of the block, so the buffer refuses it and the stream sets its fail
    // bit.
    in.seekg(4);
    EXPECT_TRUE(in.fail());
}

TEST_F(MemoryStream, PutBack) {
    std::istream in(&buffer);
    EXPECT_EQ(buffer.sputbackc('a'), std::char_traits<char>::eof()) << "nothing before the start";
    EXPECT_EQ(in.get(), 'a');
    EXPECT_EQ(in.get(), 'b');
    EXPECT_EQ(in.get(), 0xff);
    // The cursor is at 3 here, after 0xff. Putting back a byte that differs from the one read
    // would mean changing the block, so it is refused and the cursor stays.
    EXPECT_EQ(buffer.sputbackc('x'), std::char_traits<char>::eof()) << "a different byte";
    // Steps back to 2 and returns the byte as 255, not as a negative char; sungetc then steps back
    // to 1, and the last get reads 'b' again.
    EXPECT_EQ(buffer.sputbackc('\xff'), 0xff);
    EXPECT_EQ(buffer.sungetc(), 'b');
    EXPECT_EQ(in.get(), 'b');
}

TEST(MemoryStreamEmpty, EmptyBlock) {
    // No pointer is set here, so a default-constructed buffer has to behave as an empty block.
    // Even position 0 is refused, because no byte is there.
    slib::MemoryStreamBuffer buffer;
    std::istream in(&buffer);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_EQ(static_cast<long long>(buffer.pubseekpos(0)), -1);
    EXPECT_EQ(buffer.sungetc(), std::char_traits<char>::eof());
    EXPECT_EQ(buffer.in_avail(), 0);
}

}  // namespace
