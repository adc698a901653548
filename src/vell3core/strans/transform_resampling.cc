#include "vell3core/strans/transform_resampling.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "math/generic_vector.h"
#include "math/resample.h"
#include "slib/exceptions.h"

namespace vell3::strans {

namespace {

// Rounds half away from zero.
std::int64_t roundAway(double x) { return static_cast<std::int64_t>(x >= 0.0 ? x + 0.5 : x - 0.5); }

}  // namespace

void resampleTransform(TimeDomainTransform<float, 1>& transform, double newRate,
                       double transitionWidth) {
    if ((transform.start == 0 && transform.width == 1) || transform.filters.getCount() == 0) {
        transform.sampleRate = newRate;
        return;
    }
    const double oldRate = transform.sampleRate;
    const std::uint32_t oldStart = transform.start;
    const std::uint32_t oldWidth = transform.width;
    const std::uint32_t oldLength = transform.filterLength();

    transform.trimToWindow();
    transform.rotate(-static_cast<std::int64_t>(oldStart));

    // Every filter is converted in one pass, so that the resampler's taps are
    // worked out once for all of them.
    const auto factor = static_cast<float>(oldRate / newRate);
    const std::size_t count = transform.filters.getCount();
    std::vector<hcml::GenericVector<float>> windows(count);
    std::vector<const hcml::GenericVector<float>*> inputs(count);
    std::vector<hcml::GenericVector<float>*> outputs(count);
    std::size_t i = 0;
    for (TransformFilter<float>& filter : transform.filters) {
        const std::uint32_t keep = std::min(oldWidth, filter.getLength());
        windows[i].resize(keep);
        std::copy(filter.begin(), filter.begin() + keep, windows[i].begin());
        inputs[i] = &windows[i];
        outputs[i] = &filter;
        ++i;
    }
    hcml::resampleSignals(inputs.data(), outputs.data(), count, oldRate, newRate, transitionWidth);
    for (TransformFilter<float>& filter : transform.filters) {
        for (float& sample : filter) {
            sample *= factor;
        }
    }
    const std::uint32_t newWidth = transform.filterLength();

    // The window's place in time: start samples after time zero, or, when it
    // wraps, L - start samples before it.
    const std::int64_t oldPosition =
        std::uint64_t{oldStart} + oldWidth <= oldLength
            ? static_cast<std::int64_t>(oldStart)
            : static_cast<std::int64_t>(oldStart) - static_cast<std::int64_t>(oldLength);
    const std::int64_t delay = roundAway(newRate * static_cast<double>(oldPosition) / oldRate);

    // The filters must hold the window at its delay without the rotation
    // wrapping it around: a delayed window needs its delay plus its width, a
    // window before time zero at least its lead.
    const std::uint64_t needed =
        delay >= 0 ? std::uint64_t{newWidth} + static_cast<std::uint64_t>(delay)
                   : std::max<std::uint64_t>(newWidth, static_cast<std::uint64_t>(-delay));
    // Past 2^63 there is no 64-bit power of two; any length that large is
    // refused below all the same.
    const std::uint64_t length = std::bit_ceil(std::min(needed, std::uint64_t{1} << 63));
    if (length > UINT32_MAX) {
        throw slib::BadDataException("A resampled transform would be too long (" +
                                     std::to_string(length) + " samples).");
    }
    for (TransformFilter<float>& filter : transform.filters) {
        filter.resizeFilled(static_cast<std::uint32_t>(length), 0.0f);
    }

    transform.sampleRate = newRate;
    transform.width = newWidth;
    transform.start = 0;
    transform.rotate(delay);
    transform.shrinkWindow(0.0f);
    transform.validate();
}

}  // namespace vell3::strans
