/*
 * Converts filters to spectra and back, and chains two transforms by multiplying their spectra.
 * Both conversions check every filter against the DFT size first, then copy rate, window and
 * shape, and convert filter by filter. Chaining is a matrix product whose entries are whole
 * spectra; it recovers the DFT size from the bin count, since the spectra do not store it.
 */
#include "vell3core/strans/frequency_domain_transform.h"

#include <algorithm>
#include <string>

#include "slib/exceptions.h"

namespace vell3::strans {

void toFrequencyDomain(hcml::RealDFT<double>& dft, const TimeDomainTransform<double, 1>& transform,
                       FrequencyDomainTransform& result) {
    const std::uint32_t n = dft.getSize();
    // All filters are checked before result is touched, so a mismatch leaves it as it was.
    for (const TransformFilter<double>& filter : transform.filters) {
        if (filter.getLength() != n) {
            throw slib::BadParameterException(
                "A transform's filter length (" + std::to_string(filter.getLength()) +
                ") does not match the DFT size (" + std::to_string(n) + ").");
        }
    }
    result.sampleRate = transform.sampleRate;
    result.start = transform.start;
    result.width = transform.width;
    result.filters.resize(transform.filters.getRows(), transform.filters.getCols());
    // The spectrum of real samples is conjugate symmetric, so these bins hold all of it: 8 samples
    // need 5.
    const std::uint32_t bins = n / 2 + 1;
    for (std::uint32_t i = 0; i < transform.filters.getCount(); ++i) {
        // The bins land in the DFT's own buffer, which the next filter overwrites, hence the copy
        // into result.
        dft.forward(transform.filters[i].getData());
        SpectrumFilter& spectrum = result.filters[i];
        spectrum.resize(bins);
        std::copy(dft.spectrumBuffer(), dft.spectrumBuffer() + bins, spectrum.begin());
    }
}

void toTimeDomain(const FrequencyDomainTransform& spectrum, hcml::RealDFT<double>& dft,
                  TimeDomainTransform<double, 1>& result) {
    const std::uint32_t bins = dft.getSize() / 2 + 1;
    for (const SpectrumFilter& filter : spectrum.filters) {
        // A DFT size of 0 would compute to one bin and match a one-bin filter, so it is refused
        // separately.
        if (dft.getSize() == 0 || filter.getLength() != bins) {
            throw slib::BadParameterException(
                "A spectrum's bin count (" + std::to_string(filter.getLength()) +
                ") does not match the DFT size (" + std::to_string(dft.getSize()) + ").");
        }
    }
    result.sampleRate = spectrum.sampleRate;
    result.start = spectrum.start;
    result.width = spectrum.width;
    result.filters.resize(spectrum.filters.getRows(), spectrum.filters.getCols());
    for (std::uint32_t i = 0; i < spectrum.filters.getCount(); ++i) {
        dft.inverse(spectrum.filters[i], result.filters[i]);
    }
}

FrequencyDomainTransform chainTransforms(const FrequencyDomainTransform& first,
                                         const FrequencyDomainTransform& second) {
    FrequencyDomainTransform result;
    result.filters.resize(first.filters.getRows(), second.filters.getCols());

    std::uint32_t bins = 0;
    if (first.filters.getCount() != 0) {
        bins = first.filters[0].getLength();
    } else if (second.filters.getCount() != 0) {
        bins = second.filters[0].getLength();
    }
    // Inverts bins = n / 2 + 1 for even n: 5 bins give 8. A single bin is taken as n = 1, where
    // the formula would give 0.
    const std::uint64_t n = bins == 0 ? 0 : (bins == 1 ? 1 : 2 * std::uint64_t{bins} - 2);

    if (first.width == 0 || second.width == 0) {
        throw slib::BadDataException("Zero length transforms may not be chained.");
    }
    // The chained window has w1 + w2 - 1 samples and must fit into n: for n = 8, widths 4 and 5
    // just fit, 5 and 5 do not. As both widths are at least 1 here, n = 0 is refused too, which
    // keeps the modulo below from dividing by zero.
    if (std::uint64_t{first.width} + second.width > n + 1) {
        throw slib::BadDataException(
            "The DFT size is not large enough to chain these transforms without overlap.");
    }
    // The product below walks first's columns as second's rows, and every
    // spectrum bin by bin: shapes that do not meet would read outside them.
    if (first.filters.getCols() != second.filters.getRows()) {
        throw slib::BadDataException("Transforms cannot be chained: the first has " +
                                     std::to_string(first.filters.getCols()) +
                                     " output channels but the second has " +
                                     std::to_string(second.filters.getRows()) + " input channels.");
    }
    auto sameSize = [bins](const SpectrumFilter& f) { return f.getLength() == bins; };
    if (!std::all_of(first.filters.begin(), first.filters.end(), sameSize) ||
        !std::all_of(second.filters.begin(), second.filters.end(), sameSize)) {
        throw slib::BadDataException(
            "Transforms cannot be chained: their filters have different DFT sizes.");
    }

    result.sampleRate = first.sampleRate;
    // The sum is 64-bit so that it cannot wrap before the modulo; starts 6 and 5 with n = 8 give
    // 3.
    result.start = static_cast<std::uint32_t>((std::uint64_t{first.start} + second.start) % n);
    result.width = first.width + second.width - 1;

    const std::uint32_t inner = first.filters.getCols();
    for (std::uint32_t i = 0; i < result.filters.getRows(); ++i) {
        for (std::uint32_t j = 0; j < result.filters.getCols(); ++j) {
            SpectrumFilter& out = result.filters(i, j);
            out.resize(bins);
            std::fill(out.begin(), out.end(), std::complex<double>(0.0, 0.0));
            // Entry (i, j) adds up the paths through every inner channel k, which is why out
            // starts at zero. A product of bins is a circular convolution of the filters.
            for (std::uint32_t k = 0; k < inner; ++k) {
                const SpectrumFilter& a = first.filters(i, k);
                const SpectrumFilter& b = second.filters(k, j);
                for (std::uint32_t bin = 0; bin < bins; ++bin) {
                    out[bin] += a[bin] * b[bin];
                }
            }
        }
    }
    return result;
}

}  // namespace vell3::strans
