// AVX2 forms of the 8- and 16-tap sinc runs and of the 16-bit widening,
// compiled for AVX2 (and BMI2) function by function so that the rest of the
// program keeps the baseline instruction set; chosen at run time only on
// processors that have both.
//
// Every output is the SSE form's sum bit for bit: the same four lane sums
// (products of taps t and t + 4 added in the same order), then
// (lane 0 + lane 2) + (lane 1 + lane 3). Eight-wide products halve the
// multiplications and loads, and eight outputs share one transposition and
// one store. Products and sums are rounded separately (no fused
// multiply-add).
//
// With the products that cheap, the position arithmetic of each output (the
// kernel row and the ring index) was as much work as the products. So a run
// is cut where the ring index wraps: within one such segment the index is
// the position's integer part itself, with no mask, and the kernel row's
// offset is one shift and one mask of the position (BMI2's shift leaves the
// position in its register). Only the group of eight that straddles a wrap
// uses the general form.

#include <immintrin.h>

#include "math/cpu_features.h"
#include "math/sinc_dot.h"

namespace hcml {

namespace {

#define QV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// [lane sums of output a | lane sums of output b]: the 4-lane partial sums
// of two N-tap products, a in the low half and b in the high half.
template <int N>
QV_AVX2 __m256 pairLanes(const float* ka, const float* xa, const float* kb,
                         const float* xb) noexcept {
    const __m256 pa = _mm256_mul_ps(_mm256_loadu_ps(ka), _mm256_loadu_ps(xa));
    const __m256 pb = _mm256_mul_ps(_mm256_loadu_ps(kb), _mm256_loadu_ps(xb));
    // taps 0-3 + taps 4-7, as the SSE form's first addition.
    __m256 sum =
        _mm256_add_ps(_mm256_permute2f128_ps(pa, pb, 0x20), _mm256_permute2f128_ps(pa, pb, 0x31));
    if constexpr (N == 16) {
        const __m256 qa = _mm256_mul_ps(_mm256_loadu_ps(ka + 8), _mm256_loadu_ps(xa + 8));
        const __m256 qb = _mm256_mul_ps(_mm256_loadu_ps(kb + 8), _mm256_loadu_ps(xb + 8));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(qa, qb, 0x20));  // + taps 8-11
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(qa, qb, 0x31));  // + taps 12-15
    }
    return sum;
}

// The lane sums of one output, as pairLanes forms them.
template <int N>
QV_AVX2 __m128 singleLanes(const float* k, const float* x) noexcept {
    const __m256 p = _mm256_mul_ps(_mm256_loadu_ps(k), _mm256_loadu_ps(x));
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1));
    if constexpr (N == 16) {
        const __m256 q = _mm256_mul_ps(_mm256_loadu_ps(k + 8), _mm256_loadu_ps(x + 8));
        sum = _mm_add_ps(sum, _mm256_castps256_ps128(q));
        sum = _mm_add_ps(sum, _mm256_extractf128_ps(q, 1));
    }
    return sum;
}

// Outputs 0-7 from the pairs [0|4], [1|5], [2|6], [3|7]: each
// (lane 0 + lane 2) + (lane 1 + lane 3). Pairing outputs four apart keeps
// every step of the transposition within the 128-bit halves.
QV_AVX2 __m256 eightSums(__m256 s04, __m256 s15, __m256 s26, __m256 s37) noexcept {
    // [0:02 2:02 0:13 2:13 | 4:02 6:02 4:13 6:13]
    const __m256 v = _mm256_add_ps(_mm256_unpacklo_ps(s04, s26), _mm256_unpackhi_ps(s04, s26));
    // [1:02 3:02 1:13 3:13 | 5:02 7:02 5:13 7:13]
    const __m256 w = _mm256_add_ps(_mm256_unpacklo_ps(s15, s37), _mm256_unpackhi_ps(s15, s37));
    // [0:02 1:02 2:02 3:02 | 4:02 ...] + [0:13 1:13 2:13 3:13 | 4:13 ...]
    return _mm256_add_ps(_mm256_unpacklo_ps(v, w), _mm256_unpackhi_ps(v, w));
}

QV_AVX2 float horizontalSum(__m128 v) noexcept {
    const __m128 high = _mm_movehl_ps(v, v);
    const __m128 pairs = _mm_add_ps(v, high);
    const __m128 second = _mm_shuffle_ps(pairs, pairs, 0x55);
    return _mm_cvtss_f32(_mm_add_ss(pairs, second));
}

// The kernel row and the oldest tap of the output at position p, as the
// run's contract defines them.
template <int N>
struct WrappingIndex {
    const float* kernels;
    const float* ring;
    int shift;
    unsigned mask;
    const float* row(unsigned p) const noexcept { return kernels + ((p >> shift) & mask) * N; }
    const float* taps(unsigned p) const noexcept { return ring + ((p >> 19) & 1023u); }
};

// The same within one segment, for q = p mod 2^29: the ring index is q's
// integer part, below 1024 by construction, and the row offset in floats is
// ((q >> shift) & mask) x N formed as (q >> (shift - log2 N)) & (mask x N).
// Equal to WrappingIndex's wherever segmentFits holds.
struct SegmentIndex {
    const float* kernels;
    const float* ring;
    unsigned shift;
    unsigned mask;
    unsigned frameShift;  // 19, held in a register (see run)
    const float* row(unsigned q) const noexcept { return kernels + ((q >> shift) & mask); }
    const float* taps(unsigned q) const noexcept { return ring + (q >> frameShift); }
};

constexpr unsigned kSegmentMask = (1u << 29) - 1;  // 1024 frames of 2^19

// Positions p and p mod 2^29 give the same kernel row when the row's bits
// lie below bit 29 (true of every sinc table: shift + log2(phases) = 19).
template <int N>
bool segmentFits(int shift, unsigned mask) noexcept {
    constexpr int kLog2Taps = N == 8 ? 3 : 4;
    return shift >= kLog2Taps && shift <= 29 && mask < (1u << (29 - shift));
}

// The lane sums of the outputs at positions p and p + far.
template <int N, class Index>
QV_AVX2 __m256 pairAt(const Index& at, unsigned p, unsigned far) noexcept {
    const unsigned b = p + far;
    return pairLanes<N>(at.row(p), at.taps(p), at.row(b), at.taps(b));
}

// Eight outputs from positions p, p + step, ... p + 7 x step; far = 4 x step.
template <int N, class Index>
QV_AVX2 void eightOutputs(const Index& at, unsigned p, unsigned step, unsigned far,
                          float* out) noexcept {
    const __m256 s04 = pairAt<N>(at, p, far);
    const __m256 s15 = pairAt<N>(at, p + step, far);
    const __m256 s26 = pairAt<N>(at, p + 2 * step, far);
    const __m256 s37 = pairAt<N>(at, p + 3 * step, far);
    _mm256_storeu_ps(out, eightSums(s04, s15, s26, s37));
}

template <int N>
__attribute__((target("avx2,bmi2"))) unsigned run(const SincRun& args, float* out,
                                                  unsigned count) noexcept {
    static_assert(N == 8 || N == 16);
    constexpr int kLog2Taps = N == 8 ? 3 : 4;
    const WrappingIndex<N> wrapping{args.kernelSet, args.ring, args.phaseShift, args.phaseMask};
    const unsigned step = args.step;
    const unsigned far = 4 * step;
    const unsigned advance = 8 * step;
    unsigned p = args.readPhase;
    float* const end = out + count;
    // A step of 0 never leaves its segment; the general form serves it.
    if (count >= 8 && step != 0 && segmentFits<N>(args.phaseShift, args.phaseMask)) {
        // A shift by a constant would copy the position first; by a register
        // it is one BMI2 instruction, so the compiler must not see the 19.
        unsigned frameShift = 19;
        asm("" : "+r"(frameShift));
        const SegmentIndex segment{args.kernelSet, args.ring,
                                   static_cast<unsigned>(args.phaseShift - kLog2Taps),
                                   args.phaseMask << kLog2Taps, frameShift};
        while (end - out >= 8) {
            unsigned q = p & kSegmentMask;
            // Outputs from p on whose positions stay in this segment.
            const unsigned inSegment = (kSegmentMask - q) / step + 1;
            auto groups = static_cast<unsigned>(end - out) / 8;
            if (inSegment / 8 < groups) {
                groups = inSegment / 8;
            }
            if (groups == 0) {
                // These eight cross the wrap.
                eightOutputs<N>(wrapping, p, step, far, out);
                out += 8;
                p += advance;
                continue;
            }
            p += groups * advance;
            for (float* const stop = out + 8 * groups; out != stop; out += 8, q += advance) {
                eightOutputs<N>(segment, q, step, far, out);
            }
        }
    }
    for (; end - out >= 8; out += 8, p += advance) {
        eightOutputs<N>(wrapping, p, step, far, out);
    }
    for (; out != end; ++out, p += step) {
        *out = horizontalSum(singleLanes<N>(wrapping.row(p), wrapping.taps(p)));
    }
    return p;
}

#undef QV_AVX2

// Sign extension and conversion of eight samples a step: both exact, so the
// values are the scalar form's.
__attribute__((target("avx2"))) void widenPcm16AVX2(const unsigned char* samples, float* out,
                                                    unsigned count) noexcept {
    unsigned k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i a = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * k)));
        const __m256i b = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * k + 16)));
        _mm256_storeu_ps(out + k, _mm256_cvtepi32_ps(a));
        _mm256_storeu_ps(out + k + 8, _mm256_cvtepi32_ps(b));
    }
    if (k + 8 <= count) {
        const __m256i a = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * k)));
        _mm256_storeu_ps(out + k, _mm256_cvtepi32_ps(a));
        k += 8;
    }
    for (; k < count; ++k) {
        const auto v = static_cast<short>(
            static_cast<unsigned short>(samples[2 * k] | (samples[2 * k + 1] << 8)));
        out[k] = static_cast<float>(v);
    }
}

unsigned sincRun8AVX2(const SincRun& r, float* out, unsigned count) noexcept {
    return run<8>(r, out, count);
}
unsigned sincRun16AVX2(const SincRun& r, float* out, unsigned count) noexcept {
    return run<16>(r, out, count);
}

// Four taps fill only half a register: the SSE form is as fast.
const SincDotOps kAvx2SincDotOps = {sincDot4SSE,  sincDot8SSE,   sincDot16SSE,  sincRun4SSE,
                                    sincRun8AVX2, sincRun16AVX2, widenPcm16AVX2};

}  // namespace

const SincDotOps* avx2SincDotOps() noexcept {
    return processorHasAvx2() && processorHasBmi2() ? &kAvx2SincDotOps : nullptr;
}

}  // namespace hcml
