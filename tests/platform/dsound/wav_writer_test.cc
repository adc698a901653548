#include "platform/dsound/wav_writer.h"

#include <gtest/gtest.h>

#include <cstring>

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
    const unsigned char head[] = {'R', 'I', 'F', 'F', 76, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  40, 0, 0, 0, 0xFE, 0xFF, 1, 0, 0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0,
                                  4, 0, 32, 0, 22, 0, 32, 0, 4, 0, 0, 0, 1, 0, 0, 0,
                                  0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71, 'd', 'a', 't', 'a',
                                  16, 0, 0, 0};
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
