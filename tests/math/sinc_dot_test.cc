#include "math/sinc_dot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

namespace {

// 64 phases of 16 coefficients, as the sinc tables hold them.
std::vector<float> randomKernel(std::mt19937& rng) {
    std::uniform_real_distribution<float> coefficient(-0.3f, 1.0f);
    std::vector<float> kernel(16 * 64);
    for (float& k : kernel) {
        k = coefficient(rng);
    }
    return kernel;
}

// Both forms against a long-double reference on random rows, single calls
// and runs.
TEST(SincDot, FormsAgreeWithTheReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
    const std::vector<float> kernel = randomKernel(rng);
    std::vector<float> ring(1024 + 16);
    for (std::size_t i = 0; i < 1024; ++i) {
        ring[i] = value(rng);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        ring[1024 + i] = ring[i];
    }
    const hcml::SincDotOps* forms[] = {&hcml::scalarSincDotOps, &hcml::sseSincDotOps};
    for (int n : {4, 8, 16}) {
        SCOPED_TRACE(n);
        for (const hcml::SincDotOps* ops : forms) {
            auto dot = n == 4 ? ops->dot4 : n == 8 ? ops->dot8 : ops->dot16;
            auto run = n == 4 ? ops->run4 : n == 8 ? ops->run8 : ops->run16;
            const hcml::SincRun args{kernel.data(), ring.data(), 1020u << 19, 300001u, 19 - 6, 63u};
            // Runs of every length around the four-output groups.
            for (unsigned count : {0u, 1u, 3u, 4u, 5u, 7u, 40u, 43u}) {
                SCOPED_TRACE(count);
                std::vector<float> out(count + 1, -1.0f);
                const unsigned end = run(args, out.data(), count);
                EXPECT_EQ(end, (1020u << 19) + count * 300001u);
                EXPECT_EQ(out[count], -1.0f);
                for (unsigned k = 0; k < count; ++k) {
                    const unsigned p = (1020u << 19) + k * 300001u;
                    const float* row = kernel.data() + ((p >> 13) & 63u) * n;
                    const float* x = ring.data() + ((p >> 19) & 1023u);
                    long double exact = 0;
                    long double magnitude = 0;
                    for (int t = 0; t < n; ++t) {
                        exact += static_cast<long double>(row[t]) * x[t];
                        magnitude += std::fabs(static_cast<long double>(row[t]) * x[t]);
                    }
                    const double tolerance = static_cast<double>(magnitude) * 4 * 0x1p-24;
                    EXPECT_NEAR(out[k], static_cast<double>(exact), tolerance) << k;
                    EXPECT_EQ(out[k], dot(row, x)) << k;
                }
            }
        }
    }
}

// 16-bit samples widen exactly in both forms, whatever the count (groups of
// eight and a tail) and the alignment.
TEST(SincDot, WidenPcm16GivesTheSampleValues) {
    std::vector<unsigned char> bytes;
    std::vector<float> expected;
    std::mt19937 rng(11);
    const int fixed[] = {0, 1, -1, 32767, -32768, 256, -256, 255, -255};
    for (int k = 0; k < 301; ++k) {
        const int v = k < 9 ? fixed[k] : static_cast<int>(rng() % 65536) - 32768;
        const auto u = static_cast<unsigned>(v) & 0xFFFFu;
        bytes.push_back(static_cast<unsigned char>(u & 0xFFu));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
        expected.push_back(static_cast<float>(v));
    }
    for (auto widen : {hcml::scalarSincDotOps.widen16, hcml::sseSincDotOps.widen16}) {
        for (unsigned first : {0u, 1u, 3u}) {
            for (unsigned count : {0u, 1u, 7u, 8u, 9u, 17u, 290u}) {
                std::vector<float> out(count + 2, 0.5f);
                widen(bytes.data() + 2 * first, out.data() + 1, count);
                EXPECT_EQ(out[0], 0.5f);
                EXPECT_EQ(out[count + 1], 0.5f);
                for (unsigned k = 0; k < count; ++k) {
                    ASSERT_EQ(out[k + 1], expected[first + k]) << first << " " << k;
                }
            }
        }
    }
}

// The AVX2 widening gives the scalar form's values over lengths around its
// groups of eight and sixteen and from starts at any byte, even or odd.
TEST(SincDot, Avx2WidenPcm16MatchesTheScalarForm) {
    const hcml::SincDotOps* avx2 = hcml::avx2SincDotOps();
    if (avx2 == nullptr) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(31);
    std::vector<unsigned char> bytes(2 * 300 + 8);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(rng());
    }
    // The extremes and the values around zero, at the start.
    const unsigned char edges[] = {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};
    std::copy(std::begin(edges), std::end(edges), bytes.begin());
    struct Case {
        unsigned byteOffset;
        unsigned count;
    };
    const Case cases[] = {{0, 0},  {0, 1},  {1, 1},   {0, 7},   {3, 7},  {0, 8},  {5, 9},
                          {2, 15}, {1, 16}, {0, 17},  {7, 23},  {6, 31}, {1, 33}, {0, 64},
                          {3, 65}, {4, 99}, {1, 255}, {0, 299}, {2, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.byteOffset << " count " << c.count);
        std::vector<float> wide(c.count + 2, 0.5f);
        std::vector<float> scalar(c.count + 2, 0.5f);
        avx2->widen16(bytes.data() + c.byteOffset, wide.data() + 1, c.count);
        hcml::scalarSincDotOps.widen16(bytes.data() + c.byteOffset, scalar.data() + 1, c.count);
        EXPECT_EQ(wide.front(), 0.5f);
        EXPECT_EQ(wide.back(), 0.5f);
        for (unsigned k = 0; k < c.count; ++k) {
            ASSERT_EQ(wide[k + 1], scalar[k + 1]) << k;
        }
    }
}

// The AVX2 runs give the SSE runs' outputs bit for bit: every phase of a
// 64-phase set, steps below, at and above one frame, runs of every length
// around the eight-output groups, taps reaching the ring's mirrored end.
TEST(SincDot, Avx2RunsMatchTheSseRunsBitForBit) {
    const hcml::SincDotOps* avx2 = hcml::avx2SincDotOps();
    if (avx2 == nullptr) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
    const std::vector<float> kernel = randomKernel(rng);
    std::vector<float> ring(1024 + 16);
    for (std::size_t i = 0; i < 1024; ++i) {
        // Mixed magnitudes, so that a different order of additions rounds
        // differently.
        ring[i] = value(rng) * (i % 3 == 0 ? 1e-4f : 1.0f);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        ring[1024 + i] = ring[i];
    }
    for (int n : {4, 8, 16}) {
        SCOPED_TRACE(n);
        auto wide = n == 4 ? avx2->run4 : n == 8 ? avx2->run8 : avx2->run16;
        auto narrow = n == 4   ? hcml::sseSincDotOps.run4
                      : n == 8 ? hcml::sseSincDotOps.run8
                               : hcml::sseSincDotOps.run16;
        for (unsigned step : {1u, 480001u, 1u << 19, 571234u, 3u << 19}) {
            for (unsigned start : {0u, 1000u << 19, (1020u << 19) + 4097u}) {
                const hcml::SincRun args{kernel.data(), ring.data(), start, step, 19 - 6, 63u};
                for (unsigned count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 512u}) {
                    std::vector<float> a(count + 1, -1.0f);
                    std::vector<float> b(count + 1, -2.0f);
                    ASSERT_EQ(wide(args, a.data(), count), narrow(args, b.data(), count));
                    EXPECT_EQ(a[count], -1.0f);
                    for (unsigned k = 0; k < count; ++k) {
                        ASSERT_EQ(a[k], b[k])
                            << "step " << step << " start " << start << " output " << k;
                    }
                }
            }
        }
    }
}

// The AVX2 runs match the SSE runs also for kernel rows chosen by bits above
// the fraction, shifts below the tap count's, and positions that wrap past
// 2^32 or cross the ring's end with long steps.
TEST(SincDot, Avx2RunsMatchTheSseRunsForAnyRowsAndPositions) {
    const hcml::SincDotOps* avx2 = hcml::avx2SincDotOps();
    if (avx2 == nullptr) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
    std::vector<float> ring(1024 + 16);
    for (std::size_t i = 0; i < 1024; ++i) {
        ring[i] = value(rng) * (i % 3 == 0 ? 1e-4f : 1.0f);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        ring[1024 + i] = ring[i];
    }
    struct Case {
        int shift;
        unsigned mask;
        unsigned start;
        unsigned step;
    };
    const Case cases[] = {
        {13, 63u, 0xFFFFFFFFu - 100u * 480001u, 480001u},  // wraps past 2^32
        {13, 63u, (1023u << 19) + 77u, 3u << 19},          // crosses the ring's end
        {13, 63u, 5u, (1u << 28) - 3u},                    // the longest steps
        {19, 2047u, 1000u << 19, 480001u},                 // row from the frame index
        {13, 65535u, 2000u << 19, 571234u},                // mask beyond the fraction
        {2, 255u, 12345u, 480001u},                        // shift below log2(taps)
        {30, 3u, 0xC0000000u - 9u * 480001u, 480001u},     // shift past the ring's bits
        {25, 15u, 0x7FF00000u, 1234567u},                  // rows from frame bits 6-9
        {13, 63u, 1000u << 19, 0u},                        // every output at one position
    };
    for (int n : {8, 16}) {
        auto wide = n == 8 ? avx2->run8 : avx2->run16;
        auto narrow = n == 8 ? hcml::sseSincDotOps.run8 : hcml::sseSincDotOps.run16;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << n << " taps, shift " << c.shift << " mask " << c.mask
                                            << " start " << c.start);
            std::uniform_real_distribution<float> coefficient(-0.3f, 1.0f);
            std::vector<float> kernel((std::size_t{c.mask} + 1) * n);
            for (float& k : kernel) {
                k = coefficient(rng);
            }
            const hcml::SincRun args{kernel.data(), ring.data(), c.start, c.step, c.shift, c.mask};
            for (unsigned count : {0u, 7u, 8u, 9u, 63u, 517u}) {
                std::vector<float> a(count + 1, -1.0f);
                std::vector<float> b(count + 1, -2.0f);
                ASSERT_EQ(wide(args, a.data(), count), narrow(args, b.data(), count));
                EXPECT_EQ(a[count], -1.0f);
                for (unsigned k = 0; k < count; ++k) {
                    ASSERT_EQ(a[k], b[k]) << "count " << count << " output " << k;
                }
            }
        }
    }
}

TEST(SincDot, DispatchFollowsTheFeatures) {
    hcml::CpuFeatures none;
    EXPECT_EQ(&hcml::sincDotOpsFor(none), &hcml::scalarSincDotOps);
    hcml::CpuFeatures sse;
    sse.sse = true;
    const hcml::SincDotOps* avx2 = hcml::avx2SincDotOps();
    EXPECT_EQ(&hcml::sincDotOpsFor(sse), avx2 != nullptr ? avx2 : &hcml::sseSincDotOps);
}

}  // namespace
