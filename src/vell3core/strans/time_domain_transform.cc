/*
 * Checks, trims, rotates, converts and lengthens a set of equally long filters that share one
 * window, given by start and width. The window is circular: it may run past the last sample and go
 * on at index 0, which is why positions are reduced modulo the filter length. Operations that move
 * samples move start with them, so the window keeps covering the same data. Shrinking first
 * narrows the window to the significant samples and then clears everything outside it.
 */
#include "vell3core/strans/time_domain_transform.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3::strans {

template <typename T, int Variant>
void TimeDomainTransform<T, Variant>::validate() const {
    std::string remarks;
    // Faults of rate and width are gathered into one message; the filter checks further down throw
    // at the first one found.
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0)) {
        remarks += " Sample rate is not valid (" + slib::toString<double>(sampleRate) + ").";
    }
    if (width == 0) {
        remarks += " A transform width was zero.";
    }
    if (!remarks.empty()) {
        throw slib::BadDataException("Invalid transform:" + remarks);
    }
    const std::uint32_t count = filters.getCount();
    // A transform without filters passes, and its start is not checked. Callers that need filters
    // must test the count themselves.
    if (count == 0) {
        return;
    }
    const std::uint32_t length = filters[0].getLength();
    // A filter length of 0 always fails here, since no start is below 0.
    if (start >= length) {
        throw slib::BadDataException("Invalid start value (" + slib::toString<unsigned int>(start) +
                                     ") found in transform.");
    }
    // start + width may exceed the length, because the window wraps; only a window that would
    // cover a sample twice is refused.
    if (width > length) {
        throw slib::BadDataException("Invalid width value (" + slib::toString<unsigned int>(width) +
                                     ") found in transform.");
    }
    // The lengths must agree before the sample loop below, which reads length samples from every
    // filter.
    for (std::uint32_t i = 1; i < count; ++i) {
        if (filters[i].getLength() != length) {
            throw slib::BadDataException("Transform lengths are not consistent.");
        }
    }
    // A NaN or infinite tap makes every output it reaches undefined, and no
    // text form of it reads back.
    for (std::uint32_t i = 0; i < count; ++i) {
        const T* samples = filters[i].getData();
        for (std::uint32_t n = 0; n < length; ++n) {
            if (!std::isfinite(samples[n])) {
                throw slib::BadDataException(
                    "Invalid transform: sample " + slib::toString<unsigned int>(n) + " of filter " +
                    slib::toString<unsigned int>(i) + " is " + slib::toString<double>(samples[n]) +
                    ", not a finite number.");
            }
        }
    }
}

template <typename T, int Variant>
void TimeDomainTransform<T, Variant>::zeroFilters() noexcept {
    for (TransformFilter<T>& filter : filters) {
        std::fill(filter.begin(), filter.end(), T(0));
    }
}

template <typename T, int Variant>
void TimeDomainTransform<T, Variant>::setFilterLength(std::uint32_t n) {
    for (TransformFilter<T>& filter : filters) {
        filter.resize(n);
    }
}

// Sets every sample outside the window to zero. The sums are formed in 64 bits so that start +
// width cannot overflow.
template <typename T, int Variant>
void TimeDomainTransform<T, Variant>::trimToWindow() noexcept {
    const std::uint64_t length = filterLength();
    const std::uint64_t first = start;
    const std::uint64_t end = first + width;
    for (TransformFilter<T>& filter : filters) {
        // Every range is clamped to the filter so that an invalid window can
        // never reach outside it.
        const std::uint64_t own = filter.getLength();
        auto zero = [&](std::uint64_t from, std::uint64_t to) {
            from = std::min(from, own);
            to = std::min(to, own);
            if (from < to) {
                std::fill(filter.begin() + from, filter.begin() + to, T(0));
            }
        };
        // A wrapped window leaves one gap in the middle: length 8, start 6, width 4 gives end 10,
        // so 2 to 5 are cleared. Otherwise there is a gap on either side: start 2, width 3 clears
        // 0 to 1 and 5 to 7.
        if (end > length) {
            zero(end - length, first);
        } else {
            zero(0, first);
            zero(end, length);
        }
    }
}

template <typename T, int Variant>
void TimeDomainTransform<T, Variant>::rotate(std::int64_t s) noexcept {
    const std::int64_t length = filterLength();
    if (length == 0) {
        return;
    }
    // The remainder of a negative s is negative or 0, so length is added and the remainder taken
    // again: s = -3 with length 8 gives 5.
    const std::int64_t shift = ((s % length) + length) % length;
    if (shift != 0) {
        for (TransformFilter<T>& filter : filters) {
            // In a filter of another length the shift might exceed its size, so such a filter is
            // left as it is.
            if (filter.getLength() == static_cast<std::uint64_t>(length)) {
                // Brings the last shift samples to the front, so the sample at i ends up at (i +
                // shift) % length.
                std::rotate(filter.begin(), filter.end() - shift, filter.end());
            }
        }
    }
    start = static_cast<std::uint32_t>((static_cast<std::int64_t>(start) + shift) % length);
}

// One filter above the threshold is enough, since the window is shared by all. A sample equal to
// the threshold does not count.
template <typename T, int Variant>
bool TimeDomainTransform<T, Variant>::isSignificant(std::uint32_t position,
                                                    float threshold) const noexcept {
    for (const TransformFilter<T>& filter : filters) {
        if (position < filter.getLength() &&
            std::fabs(static_cast<float>(filter[position])) > threshold) {
            return true;
        }
    }
    return false;
}

template <typename T, int Variant>
void TimeDomainTransform<T, Variant>::shrinkWindow(float threshold) noexcept {
    const std::uint64_t length = filterLength();
    if (length == 0) {
        // No sample can be significant.
        start = 0;
        width = 1;
        return;
    }
    // Drops samples from the end, but stops at width 1 and leaves the last one to the loop below.
    // With length 8, start 6, width 4 and only index 7 significant, positions 1 and 0 go here,
    // then position 6 goes below, leaving start 7 and width 1.
    while (width > 1) {
        const auto last = static_cast<std::uint32_t>((std::uint64_t{start} + width - 1) % length);
        if (isSignificant(last, threshold)) {
            break;
        }
        --width;
    }
    while (width > 0) {
        if (isSignificant(start, threshold)) {
            break;
        }
        start = static_cast<std::uint32_t>((std::uint64_t{start} + 1) % length);
        --width;
    }
    // Nothing in the window was significant. Since validate refuses width 0, a window of one zero
    // sample stands for the empty result.
    if (width == 0) {
        start = 0;
        width = 1;
        zeroFilters();
    } else {
        // This also clears samples that lay outside the window from the beginning, however large
        // they are.
        trimToWindow();
    }
}

namespace {

// Copies rate, window and shape, converting every sample to To.
template <typename From, typename To>
void convertSamples(const TimeDomainTransform<From, 1>& source,
                    TimeDomainTransform<To, 1>& target) {
    // The window is copied as it stands; nothing is validated here.
    target.sampleRate = source.sampleRate;
    target.start = source.start;
    target.width = source.width;
    target.filters.resize(source.filters.getRows(), source.filters.getCols());
    for (std::uint32_t i = 0; i < source.filters.getCount(); ++i) {
        const TransformFilter<From>& from = source.filters[i];
        TransformFilter<To>& to = target.filters[i];
        to.resize(from.getLength());
        std::transform(from.begin(), from.end(), to.begin(),
                       [](From sample) { return static_cast<To>(sample); });
    }
}

}  // namespace

void convertTransform(const TimeDomainTransform<float, 1>& source,
                      TimeDomainTransform<double, 1>& target) {
    convertSamples(source, target);
}

void convertTransform(const TimeDomainTransform<double, 1>& source,
                      TimeDomainTransform<float, 1>& target) {
    convertSamples(source, target);
}

void scaleFilters(TransformFilterMatrix<double>& filters, double gain) noexcept {
    for (TransformFilter<double>& filter : filters) {
        for (double& sample : filter) {
            sample *= gain;
        }
    }
}

// Lengthens all filters to n samples with zeros while keeping the window's contents in circular
// order. A window that does not wrap keeps its start, and the zeros follow the old samples.
void extendForChaining(TimeDomainTransform<double, 1>& transform, std::uint32_t n) {
    const std::uint32_t length = transform.filterLength();
    if (transform.filters.getCount() == 0 || length == n) {
        return;
    }
    if (n < length) {
        throw slib::BadParameterException("A transform cannot be shortened for chaining.");
    }
    // A window ending exactly at the last sample does not wrap and needs no move.
    const bool wraps =
        transform.start < length && std::uint64_t{transform.start} + transform.width > length;
    const std::uint32_t shift = n - length;
    for (TransformFilter<double>& filter : transform.filters) {
        filter.resizeFilled(n, 0.0);
        if (wraps) {
            // Move [start, L) up to the new end, from the highest index down,
            // clearing what it leaves behind.
            for (std::uint32_t i = length; i-- > transform.start;) {
                // With length 8, start 6, width 4 and n = 12, sample 7 goes to 11 and 6 to 10, so
                // the window reads 10, 11, 0, 1. If shift is less than the number of samples
                // moved, going upwards would overwrite samples not yet moved.
                filter[i + shift] = filter[i];
                filter[i] = 0.0;
            }
        }
    }
    // Changed only after the loop, because the move in each filter reads the old start.
    if (wraps) {
        transform.start += shift;
    }
}

// The member templates are defined in this source file, so the forms used elsewhere have to be
// instantiated here.
template class TimeDomainTransform<float, 1>;
template class TimeDomainTransform<double, 1>;

}  // namespace vell3::strans
