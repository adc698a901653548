#include "platform/dsound/wav_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/temp_dir.h"

namespace ds = platform::dsound;

TEST(WavWriter, HeaderAndDataAfterFinish) {
    qvtest::TempDir dir;
    ds::WaveFormatExtensible f;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.avgBytesPerSec = 32000;
    f.blockAlign = 4;
    f.bitsPerSample = 32;
    f.validBitsPerSample = 32;
    f.channelMask = 0x4;
    ds::WavWriter w;
    ASSERT_TRUE(w.open(dir.file("a.wav"), f));
    const std::int32_t samples[3] = {1, -1, 0x7FFFFFFF};
    ASSERT_TRUE(w.append(samples, sizeof samples));
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(w.framesWritten(), 3u);
    ASSERT_TRUE(w.append(samples, 4));
    ASSERT_TRUE(w.close());
    std::string file = qvtest::readFileBytes(dir.file("a.wav"));
    const unsigned char head[] = {
        'R', 'I',  'F', 'F',  76,   0, 0,    0,    'W',  'A', 'V', 'E',  'f',  'm', 't', ' ', 40,
        0,   0,    0,   0xFE, 0xFF, 1, 0,    0x40, 0x1F, 0,   0,   0x00, 0x7D, 0,   0,   4,   0,
        32,  0,    22,  0,    32,   0, 4,    0,    0,    0,   1,   0,    0,    0,   0,   0,   0x10,
        0,   0x80, 0,   0,    0xAA, 0, 0x38, 0x9B, 0x71, 'd', 'a', 't',  'a',  16,  0,   0,   0};
    ASSERT_EQ(file.size(), sizeof head + 16);
    EXPECT_EQ(std::memcmp(file.data(), head, sizeof head), 0);
    EXPECT_EQ(std::memcmp(file.data() + sizeof head, samples, 12), 0);
    EXPECT_EQ(std::memcmp(file.data() + sizeof head + 12, samples, 4), 0);
}

TEST(WavWriter, UnwritablePathFails) {
    qvtest::TempDir dir;
    ds::WavWriter w;
    EXPECT_FALSE(w.open(dir.file("no/such/folder.wav"), ds::WaveFormatExtensible{}));
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(w.append("x", 1));
}

namespace {

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

// A disk that fills during the capture (a file-size limit stands in for it,
// in a child process): the header describes exactly the whole frames the file
// holds, however much was appended, and the failure is reported.
TEST(WavWriter, FullDiskLeavesAHeaderThatDescribesTheFile) {
    qvtest::TempDir dir;
    const std::string path = dir.file("full.wav");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100003;  // not on a frame boundary
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ds::WaveFormatExtensible f;
        f.channels = 2;
        f.samplesPerSec = 48000;
        f.avgBytesPerSec = 48000 * 6;
        f.blockAlign = 6;
        f.bitsPerSample = 24;
        f.validBitsPerSample = 24;
        ds::WavWriter w;
        if (!w.open(path, f))
            ::_exit(2);
        const std::vector<unsigned char> block(6 * 1000, 0x5A);
        int refused = 0;
        for (int i = 0; i < 40; ++i)
            if (!w.append(block.data(), block.size()))
                ++refused;
        const bool closed = w.close();
        const int error = errno;
        // The failure is reported with the file-size error, and appending
        // stopped at the first failure.
        ::_exit(!closed && w.failed() && refused > 0 && error == EFBIG ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string file = qvtest::readFileBytes(path);
    ASSERT_GT(file.size(), ds::WavWriter::kHeaderBytes);
    const std::uint32_t dataBytes = le32(file, 64);
    EXPECT_EQ(dataBytes, file.size() - ds::WavWriter::kHeaderBytes);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(dataBytes % 6, 0u);
    EXPECT_LE(file.size(), 100003u);
    EXPECT_GT(file.size(), 100003u - 6 - 8192);
}

namespace {

ds::WaveFormatExtensible monoFormat(std::uint32_t rate) {
    ds::WaveFormatExtensible f;
    f.channels = 1;
    f.samplesPerSec = rate;
    f.avgBytesPerSec = rate * 4;
    f.blockAlign = 4;
    f.bitsPerSample = 32;
    f.validBitsPerSample = 32;
    f.channelMask = 0x4;
    return f;
}

// The samples after the header, and whether both chunk sizes tell the truth.
std::vector<std::int32_t> samplesOf(const std::string& file, bool& headerTrue) {
    headerTrue = file.size() >= ds::WavWriter::kHeaderBytes && le32(file, 4) == file.size() - 8 &&
                 le32(file, 64) == file.size() - ds::WavWriter::kHeaderBytes;
    std::vector<std::int32_t> samples((file.size() - ds::WavWriter::kHeaderBytes) / 4);
    std::memcpy(samples.data(), file.data() + ds::WavWriter::kHeaderBytes, samples.size() * 4);
    return samples;
}

}  // namespace

// An output device reopened at every restart of the renderer: within one
// process each capture continues the file the last one left, so the file
// holds the whole session; a new process (here: the forgotten record),
// another format or a file that changed meanwhile starts a new one.
TEST(WavWriter, ACaptureReopenedInOneProcessContinuesTheFile) {
    enum class Between { nothing, newProcess, otherFormat, fileChanged, fileRemoved };
    const struct {
        Between between;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {Between::nothing, {1, 2, 3, 4, 5}}, {Between::newProcess, {4, 5}},
        {Between::otherFormat, {4, 5}},      {Between::fileChanged, {4, 5}},
        {Between::fileRemoved, {4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.between));
        qvtest::TempDir dir;
        const std::string path = dir.file("session.wav");
        const std::int32_t first[3] = {1, 2, 3};
        const std::int32_t second[2] = {4, 5};
        {
            ds::WavWriter w;
            ASSERT_TRUE(w.openContinuing(path, monoFormat(8000)));
            ASSERT_TRUE(w.append(first, sizeof first));
            ASSERT_TRUE(w.close());
        }
        ds::WaveFormatExtensible format = monoFormat(8000);
        switch (c.between) {
        case Between::nothing:
            break;
        case Between::newProcess:
            ds::WavWriter::forgetSessions();
            break;
        case Between::otherFormat:
            format = monoFormat(16000);
            break;
        case Between::fileChanged: {
            std::FILE* f = std::fopen(path.c_str(), "ab");
            ASSERT_NE(f, nullptr);
            std::fputs("tail", f);
            std::fclose(f);
            break;
        }
        case Between::fileRemoved:
            ASSERT_EQ(std::remove(path.c_str()), 0);
            break;
        }
        ds::WavWriter w;
        ASSERT_TRUE(w.openContinuing(path, format));
        ASSERT_TRUE(w.append(second, sizeof second));
        // The header is true after every finish, not only at the close.
        ASSERT_TRUE(w.finish());
        bool headerTrue = false;
        EXPECT_EQ(samplesOf(qvtest::readFileBytes(path), headerTrue), c.expected);
        EXPECT_TRUE(headerTrue);
        EXPECT_EQ(w.framesWritten(), c.expected.size());
        ASSERT_TRUE(w.close());
        const std::string file = qvtest::readFileBytes(path);
        EXPECT_EQ(samplesOf(file, headerTrue), c.expected);
        EXPECT_TRUE(headerTrue);
        EXPECT_EQ(le32(file, 24), format.samplesPerSec);  // the fmt chunk's rate
    }
}

// A plain open always starts anew, whatever this process wrote there before.
TEST(WavWriter, APlainOpenStartsANewFile) {
    qvtest::TempDir dir;
    const std::string path = dir.file("plain.wav");
    const std::int32_t samples[2] = {7, 8};
    for (int round = 0; round < 2; ++round) {
        ds::WavWriter w;
        ASSERT_TRUE(round == 0 ? w.openContinuing(path, monoFormat(8000))
                               : w.open(path, monoFormat(8000)));
        ASSERT_TRUE(w.append(samples, sizeof samples));
        ASSERT_TRUE(w.close());
    }
    bool headerTrue = false;
    EXPECT_EQ(samplesOf(qvtest::readFileBytes(path), headerTrue),
              (std::vector<std::int32_t>{7, 8}));
    EXPECT_TRUE(headerTrue);
}
