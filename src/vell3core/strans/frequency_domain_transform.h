#pragma once
// Transforms in the frequency domain, used while two transforms are chained
// into one: each filter is held as the N/2 + 1 bins of its real DFT of size N.

#include <complex>
#include <cstdint>

#include "math/generic_matrix.h"
#include "math/generic_vector.h"
#include "math/real_dft.h"
#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

using SpectrumFilter = hcml::GenericVector<std::complex<double>, 1>;

class FrequencyDomainTransform {
public:
    double sampleRate = 0.0;
    std::uint32_t start = 0;
    std::uint32_t width = 0;
    // rows x columns spectra, row-major, N/2 + 1 bins each (the same N for all).
    hcml::GenericMatrix<SpectrumFilter, 0> filters;
};

// result gets rate, start, width, the shape and each filter's unscaled
// forward DFT bins. Every filter must have exactly dft.getSize() samples
// (extendForChaining makes them so); otherwise slib::BadParameterException.
void toFrequencyDomain(hcml::RealDFT<double>& dft, const TimeDomainTransform<double, 1>& transform,
                       FrequencyDomainTransform& result);

// result gets rate, start, width, the shape and each filter as the inverse
// DFT of its bins, N samples scaled by 1/N. Every filter must have
// dft.getSize() / 2 + 1 bins; otherwise slib::BadParameterException.
void toTimeDomain(const FrequencyDomainTransform& spectrum, hcml::RealDFT<double>& dft,
                  TimeDomainTransform<double, 1>& result);

// The transform equal to applying `first` and then `second` (circular
// convolution, bin by bin): first's rows, second's columns, start (s1 + s2)
// mod N, width w1 + w2 - 1. Throws slib::BadDataException for a width of 0
// ("Zero length transforms may not be chained."), for windows that would
// overlap circularly (w1 + w2 > N + 1), for first's columns differing from
// second's rows, and for filters of differing DFT sizes.
FrequencyDomainTransform chainTransforms(const FrequencyDomainTransform& first,
                                         const FrequencyDomainTransform& second);

}  // namespace vell3::strans
