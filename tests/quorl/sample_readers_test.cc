/*
 * Drives the nearest, linear and sinc readers over small queued buffers and checks the output, the
 * reported scale and the position they leave in the source. A read decodes raw values into a block
 * sized beforehand, hands back the normalising factor through scale and moves the source on by
 * pitch times buffer rate over output rate. Linear readers keep the preceding frame in a history
 * array of the caller, and sinc readers need a state set up from a coefficient table. Both belong
 * to one source and must be passed on from block to block.
 */
#include "quorl/sample_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "quorl/mulaw.h"
#include "quorl/source_renderer_state.h"
#include "slib/exceptions.h"
#include "test_buffers.h"

namespace {

using namespace quorl;
using vell3::src::Approach;

class ReaderTest : public ::testing::Test {
protected:
    // Declared before source, so the buffers outlive it when the fixture is destroyed.
    test::TestBuffers buffers;
    Source source;
    hcml::FloatTupleVector out;
    // Starts at a value that none of the tests expects, so a reader that leaves it unwritten
    // shows.
    float scale = -1.0f;
    vell3::src::VELL3SincTable table;

    // A source that was given a queue is marked deleted before it is destroyed, here and for the
    // local sources in the tests. The check keeps a source that a test has already marked from
    // being marked twice.
    ~ReaderTest() override {
        if (!source.deleted) {
            source.markDeleted();
        }
    }

    // The default rate equals the output rate the tests pass, so the pitch alone sets the step
    // unless a test names another rate.
    Buffer* mono16(const std::vector<std::int16_t>& samples, float rate = 48000.0f) {
        return buffers.make(static_cast<std::uint32_t>(samples.size()), AL_FORMAT_MONO16, rate,
                            samples.data());
    }
    Buffer* monoFloat(const std::vector<float>& samples, float rate = 48000.0f) {
        return buffers.make(static_cast<std::uint32_t>(samples.size()), AL_FORMAT_MONO_FLOAT32,
                            rate, samples.data());
    }
    // Queues the buffers and sets the state directly. A failed ASSERT leaves this helper but not
    // the calling test, which then goes on with an empty queue.
    void queue(std::initializer_list<Buffer*> list) {
        std::vector<Buffer*> v(list);
        ASSERT_TRUE(source.queueBuffers(v.data(), static_cast<std::uint32_t>(v.size())));
        source.state = AL_PLAYING;
    }
    // Copies the raw block, without applying scale, so the next read can reuse out.
    std::vector<float> values() const {
        return std::vector<float>(out.data, out.data + out.length);
    }
};

TEST_F(ReaderTest, NearestAtRatioOneReturnsTheSamples) {
    queue({mono16({1, -2, 3, -4, 5}), mono16({6, 7, 8})});
    out.resize(6);
    readNearestMono(source, out, scale, 1.0, 48000.0);
    EXPECT_EQ(values(), (std::vector<float>{1, -2, 3, -4, 5, 6}));
    EXPECT_EQ(scale, 1.0f / 32768.0f);
    // Five of the six outputs came from the first buffer and one from the second, so the next read
    // continues at frame 1 of buffer 1.
    EXPECT_EQ(source.buf_index, 1u);
    EXPECT_EQ(source.frameIndex(), 1u);
    EXPECT_EQ(source.state, AL_PLAYING);
}

TEST_F(ReaderTest, EveryMonoFormatDecodesToRawValues) {
    const std::uint8_t pcm8[] = {0, 128, 255};
    const float f32[] = {0.5f, -0.25f, 1.0f};
    const double f64[] = {0.5, -0.25, 1.0};
    const std::uint8_t mulaw[] = {0x00, 0x80, 0xFF};
    struct Case {
        std::int32_t format;
        const void* bytes;
        std::vector<float> expected;
        float scale;
    };
    // 8-bit PCM is unsigned with 128 as zero, so 0, 128 and 255 become -128, 0 and 127. Mu-law
    // expands into the 16-bit range and therefore shares the 16-bit scale.
    const Case cases[] = {
        {AL_FORMAT_MONO8, pcm8, {-128, 0, 127}, 1.0f / 128},
        {AL_FORMAT_MONO_FLOAT32, f32, {0.5f, -0.25f, 1.0f}, 1.0f},
        {AL_FORMAT_MONO_DOUBLE_EXT, f64, {0.5f, -0.25f, 1.0f}, 1.0f},
        {AL_FORMAT_MONO_MULAW, mulaw, {-32124, 32124, 0}, 1.0f / 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // A fresh source starts each format at position 0. Its state is not set to AL_PLAYING, and
        // the readers fill the block all the same.
        Source s;
        Buffer* list[] = {buffers.make(3, c.format, 48000.0f, c.bytes)};
        ASSERT_TRUE(s.queueBuffers(list, 1));
        out.resize(3);
        readNearestMono(s, out, scale, 1.0, 48000.0);
        EXPECT_EQ(values(), c.expected);
        EXPECT_EQ(scale, c.scale);
        s.markDeleted();
    }
}

TEST_F(ReaderTest, LinearIsOneFrameLate) {
    queue({mono16({10, 20, 30, 40})});
    out.resize(4);
    float history[8] = {};
    readLinearMono(source, out, scale, 1.0, 48000.0, history);
    // With a fraction of 0 the weight lies wholly on x[i - 1], which makes the output one frame
    // late and the first value the empty history. The weights add up to 65536 and are not divided
    // out; scale carries the extra 1 / 65536 instead.
    EXPECT_EQ(values(), (std::vector<float>{0, 10 * 65536.0f, 20 * 65536.0f, 30 * 65536.0f}));
    EXPECT_EQ(scale, 1.0f / 32768.0f / 65536.0f);
    // Half a frame apart: the midpoints, weighted 32768 each.
    Source half;
    Buffer* list[] = {mono16({10, 20, 30, 40})};
    ASSERT_TRUE(half.queueBuffers(list, 1));
    // The history can be reused because the first read stayed inside its one buffer and left it at
    // 0. The positions are 0, 0.5, 1 and 1.5; the last one gives 10 * 32768 + 20 * 32768 = 15 *
    // 65536.
    readLinearMono(half, out, scale, 0.5, 48000.0, history);
    EXPECT_EQ(values(), (std::vector<float>{0, 5 * 65536.0f, 10 * 65536.0f, 15 * 65536.0f}));
    half.markDeleted();
}

TEST_F(ReaderTest, LinearHistoryCarriesTheLastFrameAcrossBuffers) {
    queue({mono16({10, 20}), mono16({30, 40})});
    out.resize(4);
    float history[8] = {};
    readLinearMono(source, out, scale, 1.0, 48000.0, history);
    EXPECT_EQ(values()[2], 20 * 65536.0f);  // x[-1] of the second buffer
    EXPECT_EQ(values()[3], 30 * 65536.0f);
    // The history is x[-1] of the buffer the read ended in, not the newest frame: it stays 20
    // although all four frames have been passed.
    EXPECT_EQ(history[0], 20.0f);
}

// Linear outputs, block after block over a looping queue of two buffers of
// odd lengths, are x[i - 1] x (65536 - f) + x[i] x f in single precision bit
// for bit, x[-1] being the last frame of the buffer left: at ratios below,
// at and above one, in 16-bit and float buffers, with blocks whose lengths
// leave every remainder of four.
TEST_F(ReaderTest, LinearOutputsAreTheInterpolationOfTheirTwoFrames) {
    // A fixed seed makes the samples repeatable. The unsigned arithmetic wraps by definition, and
    // the top 16 bits less 32768 cover the whole 16-bit range.
    std::uint32_t seed = 5;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int32_t>(seed >> 16) - 32768;
    };
    // The queue holds 458 frames. Even at ratio 0.37 the 2045 outputs of the five blocks cover
    // about 757, so each ratio passes the loop point.
    const std::uint32_t lengths[] = {301, 157};
    for (bool isFloat : {false, true}) {
        std::vector<std::vector<float>> frames(2);
        std::vector<Buffer*> queued;
        for (int b = 0; b < 2; ++b) {
            std::vector<std::int16_t> pcm;
            std::vector<float> real;
            for (std::uint32_t k = 0; k < lengths[b]; ++k) {
                const std::int32_t v = next();
                pcm.push_back(static_cast<std::int16_t>(v));
                // Fractions of every size, so that a change of rounding shows.
                real.push_back(static_cast<float>(v) / 7.0f);
            }
            frames[b] = isFloat ? real : std::vector<float>(pcm.begin(), pcm.end());
            queued.push_back(isFloat ? monoFloat(real) : mono16(pcm));
        }
        for (double ratio : {1.0, 44100.0 / 48000.0, 0.37, 1.9, 3.3}) {
            SCOPED_TRACE(testing::Message() << "float " << isFloat << " ratio " << ratio);
            Source s;
            ASSERT_TRUE(s.queueBuffers(queued.data(), 2));
            s.looping = true;
            s.state = AL_PLAYING;
            float history[8] = {};
            // The model must round its step as the reader does, or the two drift apart: 44100 /
            // 48000 * 65536 = 60211.2 becomes 60211.
            const auto step = static_cast<std::uint64_t>(ratio * 65536.0 + 0.5);
            std::uint32_t buffer = 0;
            // Model position in 16.16 frames within the current buffer. It lives outside the block
            // loop, like buffer and last, so a position or history lost between two blocks shows
            // as a mismatch.
            std::uint64_t pos = 0;
            float last = 0.0f;  // x[-1] of the current buffer
            for (std::uint32_t block : {509u, 510u, 511u, 512u, 3u}) {
                out.resize(block);
                readLinearMono(s, out, scale, ratio, 48000.0, history);
                for (std::uint32_t k = 0; k < block; ++k, pos += step) {
                    // The wrap is done when an output needs the position, not after the step
                    // before it. Subtracting the length keeps the fraction, and last changes just
                    // when a buffer is left.
                    while (pos >= std::uint64_t{lengths[buffer]} << 16) {
                        pos -= std::uint64_t{lengths[buffer]} << 16;
                        last = frames[buffer].back();
                        buffer = 1 - buffer;
                    }
                    const auto i = static_cast<std::uint32_t>(pos >> 16);
                    const auto f = static_cast<float>(pos & 0xFFFFu);
                    const float previous = i == 0 ? last : frames[buffer][i - 1];
                    // The comparison is exact, so keep the form of two products and one sum.
                    // Regrouping it, say as previous + (x - previous) * f, could round differently
                    // and fail.
                    const float expected = previous * (65536.0f - f) + frames[buffer][i] * f;
                    ASSERT_EQ(out.data[k], expected) << "block " << block << " output " << k;
                }
            }
            s.markDeleted();
        }
    }
}

TEST_F(ReaderTest, EndOfQueueStopsAtPositionZeroAndZeroesTheRest) {
    queue({mono16({1, 2, 3})});
    out.resize(6);
    readNearestMono(source, out, scale, 1.0, 48000.0);
    EXPECT_EQ(values(), (std::vector<float>{1, 2, 3, 0, 0, 0}));
    // Running off a queue that does not loop stops the source and rewinds it to its first buffer.
    // The rest of the block is zeroed, so the caller can use its full length.
    EXPECT_EQ(source.state, AL_STOPPED);
    EXPECT_EQ(source.buf_index, 0u);
    EXPECT_EQ(source.buf_pointer, 0u);
}

TEST_F(ReaderTest, LoopingKeepsTheOvershoot) {
    queue({mono16({0, 1, 2, 3, 4})});
    source.looping = true;
    out.resize(6);
    // Two frames per output: 0, 2, 4, then 6 - 5 = 1 in the next pass.
    readNearestMono(source, out, scale, 2.0, 48000.0);
    EXPECT_EQ(values(), (std::vector<float>{0, 2, 4, 1, 3, 0}));
    EXPECT_EQ(source.state, AL_PLAYING);
    EXPECT_EQ(source.buf_index, 0u);
    // The sixth output lay at 10 - 2 * 5 = 0, so the next position is 2.
    EXPECT_EQ(source.frameIndex(), 2u);
}

TEST_F(ReaderTest, PitchZeroAndNaNAreSilentWithoutMoving) {
    queue({mono16({5, 5, 5, 5})});
    // Frame 2 in 16.16 form: a start other than 0 exposes both a step forward and a rewind.
    source.buf_pointer = 2 << 16;
    // Nonzero entries show that a silent linear read clears the history.
    float history[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    MonoSincState sinc;
    // The comma operator runs setApproach before setUp receives the table.
    sinc.setUp((table.setApproach(Approach::SincLow), table));
    // One pushed frame makes writeCount 1, so the check below would notice if a silent read pushed
    // frames or reset the sinc state.
    sinc.pushFrame(1.0f);
    out.resize(4);
    // NaN fails every ordered comparison, so a test for pitch <= 0 would let it through; the
    // reader has to treat whatever is not above 0 as silent.
    for (double pitch : {0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(pitch);
        readNearestMono(source, out, scale, pitch, 48000.0);
        EXPECT_EQ(values(), std::vector<float>(4, 0.0f));
        EXPECT_EQ(scale, 0.0f);
        readLinearMono(source, out, scale, pitch, 48000.0, history);
        EXPECT_EQ(history[0], 0.0f);
        readSincMono4(source, out, scale, pitch, 48000.0, sinc, hcml::scalarSincDotOps);
        EXPECT_EQ(values(), std::vector<float>(4, 0.0f));
        EXPECT_EQ(sinc.writeCount, 1u);
        EXPECT_EQ(source.frameIndex(), 2u);
        EXPECT_EQ(source.state, AL_PLAYING);
    }
    // An empty queue is silent too.
    Source empty;
    readNearestMono(empty, out, scale, 1.0, 48000.0);
    EXPECT_EQ(scale, 0.0f);
}

TEST_F(ReaderTest, LoopingQueuesThatCannotAdvanceDoNotSpin) {
    // Only empty buffers.
    queue({mono16({}), mono16({})});
    // Moving on through empty buffers uses up no position, so a loop that waits for the position
    // to fit would not end.
    source.looping = true;
    out.resize(64);
    readNearestMono(source, out, scale, 1.0, 48000.0);
    EXPECT_EQ(values(), std::vector<float>(64, 0.0f));
    float history[8] = {};
    readLinearMono(source, out, scale, 1.0, 48000.0, history);
    MonoSincState sinc;
    table.setApproach(Approach::SincMedium);
    sinc.setUp(table);
    readSincMono8(source, out, scale, 1.0, 48000.0, sinc, hcml::scalarSincDotOps);
    EXPECT_EQ(values(), std::vector<float>(64, 0.0f));

    // A tiny queue read with an enormous pitch: the overshoot wraps modulo
    // the queue's length instead of walking it millions of times.
    Source tiny;
    Buffer* list[] = {mono16({7, 8, 9})};
    ASSERT_TRUE(tiny.queueBuffers(list, 1));
    tiny.looping = true;
    tiny.state = AL_PLAYING;
    // 1e12 still fits a 64-bit step with 16 fraction bits, about 6.6e16, while infinity fits no
    // integer. The source, the history and the sinc state carry over from one read to the next.
    for (double pitch : {1e12, static_cast<double>(INFINITY)}) {
        readNearestMono(tiny, out, scale, pitch, 48000.0);
        readLinearMono(tiny, out, scale, pitch, 48000.0, history);
        readSincMono8(tiny, out, scale, pitch, 48000.0, sinc, hcml::sseSincDotOps);
        // Which frame the wrap lands on is left open; it has to lie inside the three-frame queue.
        EXPECT_LT(tiny.frameIndex(), 3u);
        EXPECT_EQ(tiny.state, AL_PLAYING);
    }
    tiny.markDeleted();
}

TEST_F(ReaderTest, SincImpulseIsCentredAndItsTailFlushed) {
    for (Approach approach : {Approach::SincLow, Approach::SincMedium, Approach::SincHigh}) {
        SCOPED_TRACE(static_cast<int>(approach));
        table.setApproach(approach);
        // The number of taps, held in the table as a power of two.
        const int n = 1 << table.log2Taps;
        for (const hcml::SincDotOps* ops : {&hcml::scalarSincDotOps, &hcml::sseSincDotOps}) {
            // An impulse in the middle and one on the last frame.
            std::vector<float> samples(40, 0.0f);
            samples[20] = 1.0f;
            samples[39] = 1.0f;
            Source s;
            Buffer* list[] = {monoFloat(samples)};
            ASSERT_TRUE(s.queueBuffers(list, 1));
            MonoSincState state;
            // Each run gets a fresh state, since frames left from an earlier run would leak into
            // the first outputs.
            state.setUp(table);
            out.resize(64);
            // Picks the reader that fits the table's approach, because a state with another tap
            // count is refused. The default branch serves SincHigh.
            auto read = [&](Source& src, hcml::FloatTupleVector& o) {
                switch (approach) {
                case Approach::SincLow:
                    readSincMono4(src, o, scale, 1.0, 48000.0, state, *ops);
                    break;
                case Approach::SincMedium:
                    readSincMono8(src, o, scale, 1.0, 48000.0, state, *ops);
                    break;
                default:
                    readSincMono16(src, o, scale, 1.0, 48000.0, state, *ops);
                    break;
                }
            };
            read(s, out);
            const std::vector<float> y = values();
            // Centred: the peak at the impulse, the response symmetric.
            const float* row = table.coefficients;  // set 0, phase 0
            // At ratio 1 the phase stays 0, so an impulse reads the coefficients back one by one.
            // The centre tap is n / 2 - 1, which is index 3 for n = 8.
            EXPECT_NEAR(y[20], row[n / 2 - 1], 1e-6);
            // With an even tap count one side has a tap more than the other. The loop ends before
            // that unpaired tap: for n = 8 it compares outputs 17 to 19 with 23 to 21.
            for (int k = 1; k < n / 2; ++k) {
                EXPECT_NEAR(y[20 - k], y[20 + k], 1e-6) << k;
            }
            // The kernel delay is flushed with N / 2 zero frames: the outputs
            // that reach the last frame come out, centred on it, then silence.
            for (int k = 0; k < n / 2; ++k) {
                // Going back from the last frame reads the coefficients from the centre upwards.
                // These outputs need frames past the end of the buffer, which the flush supplies
                // as zeros.
                EXPECT_NEAR(y[39 - k], row[n / 2 - 1 + k], 1e-6) << k;
            }
            // The kernel would still reach frame 39 from output 40, yet the output ends with the
            // last frame: at ratio 1, 40 frames in give 40 frames out.
            for (int k = 40; k < 64; ++k) {
                EXPECT_EQ(y[k], 0.0f) << k;
            }
            EXPECT_EQ(s.state, AL_STOPPED);
            EXPECT_EQ(s.buf_pointer, 0u);
            s.markDeleted();
        }
    }
}

TEST_F(ReaderTest, Ima4IsReadBlockByBlock) {
    // Two mono blocks: the first steps up by nibble 7, the second holds 0.
    std::vector<std::uint8_t> bytes(72, 0);
    bytes[0] = 0xE8;  // 1000
    bytes[1] = 0x03;
    // Step index 0 means a step size of 7, and nibble 7 adds (2 * 7 + 1) * 7 / 8 = 13 in whole
    // numbers, hence 1013 below. The low nibble of a byte comes first.
    bytes[4] = 0x07;   // first nibble 7
    bytes[36] = 0x10;  // second block starts at 16
    Buffer* b = buffers.make(130, AL_FORMAT_MONO_IMA4, 48000.0f, nullptr);
    // make() sized by frame bytes: rebuild with the real block bytes.
    const std::uint32_t name = b->name;
    replaceBufferData(buffers.pool, name, AL_FORMAT_MONO_IMA4, bytes.data(), 72, true, 48000.0f);
    // Looked up again by name, so that b is the record holding the two real blocks.
    b = buffers.pool.bufferOf(name);
    ASSERT_EQ(b->frames, 130u);
    queue({b});
    out.resize(67);
    readNearestMono(source, out, scale, 1.0, 48000.0);
    EXPECT_EQ(out.data[0], 1000.0f);
    EXPECT_EQ(out.data[1], 1013.0f);
    // A block's first frame is the sample in its own header, followed by 64 nibbles. Frame 65 is
    // thus 16, whatever the first block decoded to.
    EXPECT_EQ(out.data[65], 16.0f);
    // Linear at 65 frames per output or more reads nearest samples.
    Source fast;
    Buffer* list[] = {b};
    ASSERT_TRUE(fast.queueBuffers(list, 1));
    float history[8] = {};
    out.resize(2);
    // The positions 0 and 65 fall on the two header samples. Interpolation would give 0 first;
    // here the frame itself comes out, still multiplied by 65536 so that scale keeps its meaning.
    readLinearMono(fast, out, scale, 65.0, 48000.0, history);
    EXPECT_EQ(out.data[0], 1000.0f * 65536.0f);
    EXPECT_EQ(out.data[1], 16.0f * 65536.0f);
    fast.markDeleted();
}

// The linear reader does not carry an IMA4 buffer's last sample into the
// next buffer: x[-1] of the next buffer is 0.
TEST_F(ReaderTest, LinearHistoryAfterAnIma4BufferIsZero) {
    auto block = [&](std::int16_t first) {
        std::vector<std::uint8_t> bytes(36, 0);  // all nibbles 0: the sample holds
        // The header stores the first sample low byte first; the zero after it is the step index.
        bytes[0] = static_cast<std::uint8_t>(first & 0xFF);
        bytes[1] = static_cast<std::uint8_t>((first >> 8) & 0xFF);
        Buffer* b = buffers.make(65, AL_FORMAT_MONO_IMA4, 48000.0f, nullptr);
        const std::uint32_t name = b->name;
        replaceBufferData(buffers.pool, name, AL_FORMAT_MONO_IMA4, bytes.data(), 36, true,
                          48000.0f);
        return buffers.pool.bufferOf(name);
    };
    queue({block(1000), block(16)});
    out.resize(70);
    float history[8] = {};
    readLinearMono(source, out, scale, 1.0, 48000.0, history);
    // Output 64 blends frames 63 and 64 with fraction 0, so it is still frame 63 of the first
    // buffer. Output 65 is the first to use the history.
    EXPECT_EQ(out.data[64], 1000.0f * 65536.0f);  // x[-1] inside the first buffer
    EXPECT_EQ(out.data[65], 0.0f);                // x[-1] of the second buffer
    EXPECT_EQ(out.data[66], 16.0f * 65536.0f);
    EXPECT_EQ(history[0], 0.0f);
}

// The 16.16 step is the rate ratio times 65536 rounded to the nearest
// integer (at least 1): the position after n outputs is n steps.
TEST_F(ReaderTest, StepIsTheRatioRoundedToTheNearestSixteenthBit) {
    struct Case {
        double ratio;
        std::uint64_t step;
    };
    // In units of 1 / 65536 the ratios are 65536.75, 65536.25, 32768.5 and 0.3. The third shows
    // that halves round up, the last that a step of 0 is raised to 1 so that the position still
    // moves.
    const Case cases[] = {{1.0 + 0.75 / 65536.0, 65537},
                          {1.0 + 0.25 / 65536.0, 65536},
                          {0.5 + 0.5 / 65536.0, 32769},
                          {0.3 / 65536.0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ratio);
        for (int linear = 0; linear < 2; ++linear) {
            Source s;
            // 64 outputs move at most 64 frames and 64 / 65536 of a frame, so 200 frames keep the
            // read in the first buffer and buf_pointer holds the whole distance.
            Buffer* list[] = {mono16(std::vector<std::int16_t>(200, 7))};
            ASSERT_TRUE(s.queueBuffers(list, 1));
            s.state = AL_PLAYING;
            out.resize(64);
            float history[8] = {};
            if (linear == 1) {
                readLinearMono(s, out, scale, k.ratio, 48000.0, history);
            } else {
                readNearestMono(s, out, scale, k.ratio, 48000.0);
            }
            EXPECT_EQ(s.buf_index, 0u);
            // After 64 outputs a step wrong by one unit is off by 64.
            EXPECT_EQ(s.buf_pointer, 64 * k.step) << linear;
            s.markDeleted();
        }
    }
}

TEST_F(ReaderTest, MultichannelReadersFillEveryChannel) {
    const std::int16_t stereo[] = {1, -1, 2, -2, 3, -3};
    Buffer* b = buffers.make(3, AL_FORMAT_STEREO16, 48000.0f, stereo);
    queue({b});
    hcml::ac::Bus bus;
    // Four frames of two channels, one more than the buffer holds, so the last frame of each
    // channel must be zeroed. The interleaved input ends up in one array per channel.
    bus.resize(4, 2);
    readNearestMulti(source, bus, scale, 1.0, 48000.0);
    EXPECT_EQ(bus.channels[0][2], 3.0f);
    EXPECT_EQ(bus.channels[1][2], -3.0f);
    EXPECT_EQ(bus.channels[1][3], 0.0f);
    EXPECT_EQ(source.state, AL_STOPPED);

    // Six channels of mu-law, linear: one frame late per channel.
    std::vector<std::uint8_t> codes(12);
    for (int i = 0; i < 12; ++i) {
        codes[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    Source six;
    Buffer* list[] = {buffers.make(2, AL_FORMAT_51CHN_MULAW, 48000.0f, codes.data())};
    ASSERT_TRUE(six.queueBuffers(list, 1));
    bus.resize(2, 6);
    // One entry per channel; six of the eight are used here.
    float history[8] = {};
    readLinearMulti(six, bus, scale, 1.0, 48000.0, history);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(bus.channels[c][0], 0.0f);
        // At ratio 1 the second output is the first frame, whose six codes are 0x80 to 0x85, one
        // for each channel.
        EXPECT_EQ(bus.channels[c][1], expandMuLaw(static_cast<std::uint8_t>(0x80 + c)) * 65536.0f);
    }
    six.markDeleted();

    // A sinc state of another tap count, or none, is refused.
    MonoSincState unset;
    EXPECT_THROW(readSincMono8(source, out, scale, 1.0, 48000.0, unset, hcml::sseSincDotOps),
                 slib::IntegrityFailureException);
    MultiSincState unsetMulti;
    EXPECT_THROW(readSincMulti(source, bus, scale, 1.0, 48000.0, unsetMulti),
                 slib::IntegrityFailureException);
    // The state is complete this time but set up for SincLow, so the 8-tap reader must refuse it
    // for its tap count.
    table.setApproach(Approach::SincLow);
    MonoSincState low;
    low.setUp(table);
    EXPECT_THROW(readSincMono8(source, out, scale, 1.0, 48000.0, low, hcml::sseSincDotOps),
                 slib::IntegrityFailureException);

    // A mono format is refused by the multichannel readers and the other way.
    Source mono;
    Buffer* one[] = {mono16({1})};
    ASSERT_TRUE(mono.queueBuffers(one, 1));
    EXPECT_THROW(readNearestMulti(mono, bus, scale, 1.0, 48000.0), slib::IntegrityFailureException);
    Source multi;
    // b is still in the queue of source: one buffer can be queued on several sources.
    Buffer* two[] = {b};
    ASSERT_TRUE(multi.queueBuffers(two, 1));
    EXPECT_THROW(readNearestMono(multi, out, scale, 1.0, 48000.0), slib::IntegrityFailureException);
    mono.markDeleted();
    multi.markDeleted();
}

TEST_F(ReaderTest, StereoIma4IsPlanarInsideEachBlock) {
    std::vector<std::uint8_t> block(72, 0);
    block[0] = 0xE8;  // first channel 1000, index 0
    block[1] = 0x03;
    block[4] = 0x18;  // second channel -1000 (0xFC18), index 0
    block[5] = 0xFC;
    // The two 4-byte headers fill bytes 0 to 7. Nibbles then alternate in groups of four bytes, so
    // the first channel starts at byte 8 and the second at byte 12. In 0xF the top bit is the sign
    // and the rest is 7, which gives -13.
    block[8] = 0x07;   // first channel's first nibble 7: +13
    block[12] = 0x0F;  // second channel's first nibble 0xF: -13
    const std::uint32_t name = buffers.pool.createBuffer();
    replaceBufferData(buffers.pool, name, AL_FORMAT_STEREO_IMA4, block.data(), 72, true, 48000.0f);
    queue({buffers.pool.bufferOf(name)});
    hcml::ac::Bus bus;
    bus.resize(2, 2);
    readNearestMulti(source, bus, scale, 1.0, 48000.0);
    EXPECT_EQ(bus.channels[0][0], 1000.0f);
    EXPECT_EQ(bus.channels[1][0], -1000.0f);
    EXPECT_EQ(bus.channels[0][1], 1013.0f);
    EXPECT_EQ(bus.channels[1][1], -1013.0f);
    EXPECT_EQ(scale, 1.0f / 32768.0f);
}

TEST_F(ReaderTest, MultichannelSincMatchesTheMonoReaderPerChannel) {
    table.setApproach(Approach::SincMedium);
    std::vector<float> left(300), right(300), interleaved(600);
    for (int i = 0; i < 300; ++i) {
        left[i] = std::sin(0.05f * i);
        right[i] = std::cos(0.11f * i);
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    Source stereo;
    // At 44100 to 48000 the 200 outputs cover about 184 frames. The 300 supplied leave room for
    // the kernel, so the end of the buffer plays no part, and the fractional ratio runs through
    // many phases.
    Buffer* list[] = {buffers.make(300, AL_FORMAT_STEREO_FLOAT32, 44100.0f, interleaved.data())};
    ASSERT_TRUE(stereo.queueBuffers(list, 1));
    MultiSincState multi;
    multi.setUp(table);
    hcml::ac::Bus bus;
    bus.resize(200, 2);
    readSincMulti(stereo, bus, scale, 1.0, 48000.0, multi);
    for (int c = 0; c < 2; ++c) {
        Source mono;
        Buffer* one[] = {monoFloat(c == 0 ? left : right, 44100.0f)};
        ASSERT_TRUE(mono.queueBuffers(one, 1));
        MonoSincState state;
        state.setUp(table);
        out.resize(200);
        // The multichannel reader takes no choice of dot product, so the scalar form serves as the
        // reference. The tolerance allows for rounding between the two.
        readSincMono8(mono, out, scale, 1.0, 48000.0, state, hcml::scalarSincDotOps);
        for (int k = 0; k < 200; ++k) {
            EXPECT_NEAR(bus.channels[c][k], out.data[k], 2e-6) << c << " " << k;
        }
        mono.markDeleted();
    }
    stereo.markDeleted();
}

TEST_F(ReaderTest, SseAndScalarFormsAgree) {
    std::vector<std::int16_t> samples(5000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A sine whose frequency climbs with i, to about 1.3 radians per frame at the end, so the
        // kernels meet slow and fast signals at nearly full 16-bit level.
        samples[i] = static_cast<std::int16_t>(20000.0 * std::sin(0.013 * i * i / 100.0));
    }
    Buffer* b = mono16(samples, 44100.0f);
    for (Approach approach : {Approach::SincLow, Approach::SincMedium, Approach::SincHigh}) {
        table.setApproach(approach);
        // Pitch 0.5 reads slower than the output rate and 3.7 much faster. At 2.0 and 3.7 the 3072
        // outputs run past the 5000 frames, so the flush and the silence after it are compared
        // too.
        for (double pitch : {1.0, 44100.0 / 48000.0, 0.5, 2.0, 3.7}) {
            SCOPED_TRACE(pitch);
            std::vector<float> results[2];
            int form = 0;
            for (const hcml::SincDotOps* ops : {&hcml::scalarSincDotOps, &hcml::sseSincDotOps}) {
                Source s;
                Buffer* list[] = {b};
                ASSERT_TRUE(s.queueBuffers(list, 1));
                // Source and state start anew for each form but are kept over the six blocks, so a
                // difference in the carried frames would show as well.
                MonoSincState state;
                state.setUp(table);
                out.resize(512);
                for (int block = 0; block < 6; ++block) {
                    if (approach == Approach::SincLow) {
                        readSincMono4(s, out, scale, pitch, 48000.0, state, *ops);
                    } else if (approach == Approach::SincMedium) {
                        readSincMono8(s, out, scale, pitch, 48000.0, state, *ops);
                    } else {
                        readSincMono16(s, out, scale, pitch, 48000.0, state, *ops);
                    }
                    results[form].insert(results[form].end(), out.data, out.data + 512);
                }
                s.markDeleted();
                ++form;
            }
            // Fatal, because the loop below indexes both vectors by the size of the first.
            ASSERT_EQ(results[0].size(), results[1].size());
            for (std::size_t k = 0; k < results[0].size(); ++k) {
                // Rounding only: the SSE form sums in single precision, so
                // allow a few float steps of the sum of the products, well
                // below one input step.
                ASSERT_NEAR(results[0][k], results[1][k], 0.01) << k;
            }
        }
    }
}

}  // namespace
