#pragma once
// Building small transforms for the tests of vell3::strans.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans::testing {

// What reading bytes with read (a reader of a double transform from a stream)
// says: the exception's message, or "read" when the bytes were accepted.
template <typename Reader>
std::string readErrorOf(Reader read, const std::string& bytes) {
    std::istringstream in(bytes);
    TimeDomainTransform<double, 1> t;
    try {
        read(in, t);
    } catch (const slib::StringException& e) {
        return e.what();
    }
    return "read";
}

// rows x cols filters; filter i (row-major) holds samples[i].
template <typename T>
TimeDomainTransform<T, 1> makeTransform(double rate, std::uint32_t start, std::uint32_t width,
                                        std::uint32_t rows, std::uint32_t cols,
                                        const std::vector<std::vector<T>>& samples) {
    TimeDomainTransform<T, 1> t;
    t.sampleRate = rate;
    t.start = start;
    t.width = width;
    t.filters.resize(rows, cols);
    for (std::uint32_t i = 0; i < rows * cols; ++i) {
        t.filters[i].resize(static_cast<std::uint32_t>(samples[i].size()));
        std::copy(samples[i].begin(), samples[i].end(), t.filters[i].begin());
    }
    return t;
}

template <typename T>
std::vector<T> samplesOf(const TransformFilter<T>& f) {
    return std::vector<T>(f.begin(), f.end());
}

}  // namespace vell3::strans::testing
