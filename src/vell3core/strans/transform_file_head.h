#pragma once
// The 28 bytes that begin both the binary and the packed transform files:
// "trn" and a form byte, then the sample rate (float32), rows, columns,
// filter length, window start and window width (uint32 each), little-endian.

#include <cstdint>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

inline constexpr std::uint32_t kTransformFileHeadSize = 28;

// The table dimensions a head gives.
struct TransformFileShape {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::uint32_t length = 0;  // samples per filter
};

// Writes the head of transform, with form as the fourth byte, to
// head[0 .. kTransformFileHeadSize).
void storeTransformFileHead(unsigned char* head, char form,
                            const TimeDomainTransform<double, 1>& transform);

// Takes the sample rate, window start and window width of a head (whose
// first four bytes the caller has checked) into transform and returns the
// dimensions. Throws slib::BadDataException "A transform to be loaded is not
// valid." for a window that does not fit its filters, and
// checkTransformSize's exception for dimensions beyond the bounds, before
// anything is allocated.
template <typename T>
TransformFileShape loadTransformFileHead(const unsigned char* head,
                                         TimeDomainTransform<T, 1>& transform);

// Sizes transform's filters to the shape, every sample 0.
template <typename T>
void makeZeroFilters(TimeDomainTransform<T, 1>& transform, const TransformFileShape& shape);

}  // namespace vell3::strans
