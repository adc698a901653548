/*
 * Checks that the fetchers pick one frame by index out of interleaved data and write its channels
 * to out as raw values: mu-law expanded, PCM and float unchanged, none of them scaled.
 */
#include "quorl/sample_fetch.h"

#include <gtest/gtest.h>

#include "quorl/mulaw.h"
#include "test_buffers.h"

namespace {

using namespace quorl;

TEST(SampleFetch, FramesDecodeToRawValues) {
    test::TestBuffers buffers;
    const std::uint8_t mulaw[] = {0x00, 0x80, 0xFF, 0x7F, 0x10, 0x90};
    float out[8] = {};
    fetchStereoMuLaw(*buffers.make(3, AL_FORMAT_STEREO_MULAW, 1.0f, mulaw), 0, out);
    EXPECT_EQ(out[0], -32124.0f);
    EXPECT_EQ(out[1], 32124.0f);
    // Frame 2 of stereo begins at byte 2 * 2 = 4, hence 0x10 and 0x90.
    fetchStereoMuLaw(*buffers.make(3, AL_FORMAT_STEREO_MULAW, 1.0f, mulaw), 2, out);
    EXPECT_EQ(out[0], expandMuLaw(0x10));
    EXPECT_EQ(out[1], expandMuLaw(0x90));
    // The same bytes read as three-channel frames: frame 1 begins at byte 3.
    fetchFrameMuLaw(*buffers.make(2, AL_FORMAT_BFORMAT2_MULAW, 1.0f, mulaw), 1, out);
    EXPECT_EQ(out[0], expandMuLaw(0x7F));
    EXPECT_EQ(out[1], expandMuLaw(0x10));
    EXPECT_EQ(out[2], expandMuLaw(0x90));
    const std::int16_t pcm[] = {1, -2, 3, -4, 32767, -32768, 7, 8};
    fetchFrame16(*buffers.make(2, AL_FORMAT_QUAD16, 1.0f, pcm), 1, out);
    EXPECT_EQ(out[0], 32767.0f);
    EXPECT_EQ(out[1], -32768.0f);
    EXPECT_EQ(out[3], 8.0f);
    const float f[] = {0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 2.0f};
    fetchFrameFloat(*buffers.make(2, AL_FORMAT_BFORMAT2D_FLOAT32, 1.0f, f), 1, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 2.0f);
}

}  // namespace
