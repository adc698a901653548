#include "vell3core/fx/late_lines.h"

#include <algorithm>
#include <utility>

#include "math/block_ops.h"
#include "vell3core/fx/late_line_group.h"

namespace vell3::fx {
namespace detail {

void runLineScalar(LateLine& line, const float* x, std::uint32_t frames, float* out) noexcept {
    const LineConstants k = constantsOf(line);
    float hf = line.hfState;
    float lf = line.lfState;
    for (std::uint32_t done = 0; done < frames;) {
        std::uint32_t n = frames - done;
        // Lowers n so that no index steps below 0: with mask 7, write index 2, length 5 and tap 0,
        // the read index is 7 and n is at most 3.
        const RingStretch ring = startStretch(line, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            float s = *(ring.read - i) + k.tapGain * x[done + i];
            hf = k.hfC0 * s + k.hfC1 * hf;
            // With hfBoost 0, hfA is 0 and hfB is 1, leaving just the low-pass; a boost of 0.5
            // gives 1.5 s - 0.5 hf.
            s = k.hfA * s + k.hfB * hf;
            lf = k.lfC0 * s + k.lfC1 * lf;
            s = s + k.lfB * lf;
            *(ring.write - i) = hcml::flushTiny(k.feedback * s);
            out[done + i] = *(ring.tapped - i);
        }
        endStretch(line, ring, n);
        done += n;
    }
    line.hfState = hcml::flushTiny(hf);
    line.lfState = hcml::flushTiny(lf);
}

}  // namespace detail

namespace {

// High-quality lines 4-9 each feed two late channels.
constexpr int kPairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};

}  // namespace

LateLineBank::LateLineBank(std::uint32_t lineCount, std::uint32_t blockLength, bool sse)
    : lineCount_(std::min<std::uint32_t>(lineCount, 10)), blockLength_(blockLength), sse_(sse) {
    // Cleared once: the lines write only the block's frames, so the spare
    // lanes stay 0 for the tuple-wise adds.
    taps_.resize(blockLength_, lineCount_ > 4 ? lineCount_ - 4 : 0);
    taps_.clear();
}

void LateLineBank::run(const float* x, float* const late[4]) noexcept {
    const std::uint32_t tuples = (blockLength_ + 3) / 4;
    LateLine* group[4];
    float* out[4];
    int count = 0;
    const auto flush = [&] {
        if (sse_ && count > 0) {
            detail::runLineGroupSSE(group, count, x, blockLength_, out);
        } else {
            for (int j = 0; j < count; ++j) {
                detail::runLineScalar(*group[j], x, blockLength_, out[j]);
            }
        }
        count = 0;
    };
    for (std::uint32_t i = 0; i < lineCount_; ++i) {
        LateLine& line = lines_[i];
        if (line.silent()) {
            // Emptied so that no old tail returns when the line sounds again.
            line.ring.clear();
            line.hfState = 0.0f;
            line.lfState = 0.0f;
            if (i < 4) {
                std::fill(late[i], late[i] + 4 * tuples, 0.0f);
            }
            continue;
        }
        group[count] = &line;
        out[count] = i < 4 ? late[i] : taps_.channels[i - 4];
        if (++count == 4) {
            flush();
        }
    }
    flush();
    // The pairs in ascending line order, after every channel's own line.
    for (int c = 0; c < 4; ++c) {
        // Three is enough: kPairs names each channel three times.
        const float* sources[3];
        int sourceCount = 0;
        for (std::uint32_t i = 4; i < lineCount_; ++i) {
            const int* pair = kPairs[i - 4];
            // A silent line's buffer still holds an earlier block's output, so it must be skipped
            // here.
            if ((pair[0] == c || pair[1] == c) && !lines_[i].silent()) {
                sources[sourceCount++] = taps_.channels[i - 4];
            }
        }
        if (sse_) {
            detail::addInOrderSSE(tuples, late[c], sources, sourceCount);
        } else {
            for (int k = 0; k < sourceCount; ++k) {
                hcml::addTuples(tuples, late[c], sources[k]);
            }
        }
    }
}

}  // namespace vell3::fx
