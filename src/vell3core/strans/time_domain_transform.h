#pragma once
// The transform record of the format library: a matrix of FIR filters that
// turns the channels of one format into those of another at one sample rate.
//
// Filter [r][c] (row-major) is the impulse response from input channel r to
// output channel c. All filters have the same length L and are circular
// buffers: the window is the `width` samples from index `start` on, wrapping
// past L - 1 to 0. Only the window carries data. A window that does not wrap
// begins `start` samples after time zero; one that wraps begins L - start
// samples before it. start 0 with width 1 is a plain gain matrix, whose value
// does not depend on the sample rate.
//
// Not thread-safe: a transform is used by one thread at a time.

#include <cstdint>

#include "math/generic_matrix.h"
#include "math/generic_vector.h"

namespace vell3::strans {

template <typename T>
using TransformFilter = hcml::GenericVector<T, 1>;
template <typename T>
using TransformFilterMatrix = hcml::GenericMatrix<TransformFilter<T>, 0>;

// T is float or double. The second argument is always 1.
template <typename T, int Variant = 1>
class TimeDomainTransform {
public:
    using Sample = T;

    double sampleRate = 0.0;           // Hz at which the filters are sampled
    std::uint32_t start = 0;           // index of the first window sample
    std::uint32_t width = 0;           // samples in the window
    TransformFilterMatrix<T> filters;  // rows x columns filters

    // Length of the first filter, 0 without filters.
    std::uint32_t filterLength() const noexcept {
        return filters.getCount() == 0 ? 0 : filters[0].getLength();
    }

    // Throws slib::BadDataException on the first broken rule: the rate finite
    // and above 0 and the width not 0 (both reported together, "Invalid
    // transform: ..."); then, with filters, start < L, width <= L and every
    // filter of length L; then every sample finite ("Invalid transform:
    // sample <n> of filter <i> is <nan|inf|-inf>, not a finite number.").
    // Changes nothing.
    void validate() const;

    // Every sample of every filter becomes 0.
    void zeroFilters() noexcept;

    // Every filter gets exactly n samples; old samples are not kept.
    void setFilterLength(std::uint32_t n);

    // Every sample outside the window becomes 0.
    void trimToWindow() noexcept;

    // Circular shift of every filter by s samples (a positive s delays):
    // new[j] = old[(j - s) mod L]. The window moves with the data.
    void rotate(std::int64_t s) noexcept;

    // Drops window positions at both ends whose single-precision magnitude is
    // not above threshold in any filter (from the end never below width 1),
    // then trims. A window with nothing left becomes start 0, width 1, all
    // samples 0.
    void shrinkWindow(float threshold) noexcept;

private:
    bool isSignificant(std::uint32_t position, float threshold) const noexcept;
};

// target gets source's rate, start, width, shape and every sample widened.
void convertTransform(const TimeDomainTransform<float, 1>& source,
                      TimeDomainTransform<double, 1>& target);
// The same with every sample narrowed to the nearest float.
void convertTransform(const TimeDomainTransform<double, 1>& source,
                      TimeDomainTransform<float, 1>& target);

// Every sample of every filter multiplied by gain.
void scaleFilters(TransformFilterMatrix<double>& filters, double gain) noexcept;

// Lengthens every filter to n samples keeping the window's circular layout: a
// wrapping window's part at [start, L) moves to the new end and start grows
// with it. n below the current length throws slib::BadParameterException.
void extendForChaining(TimeDomainTransform<double, 1>& transform, std::uint32_t n);

extern template class TimeDomainTransform<float, 1>;
extern template class TimeDomainTransform<double, 1>;

}  // namespace vell3::strans
