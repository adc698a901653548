#pragma once
// Reproducible test signals: n values drawn uniformly from [-1, 1) by a
// Mersenne Twister seeded with `seed` (the same values for the same seed and
// type on every run).

#include <cstddef>
#include <random>
#include <vector>

namespace qvtest {

template <class T>
std::vector<T> uniformValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<T> dist(T(-1), T(1));
    std::vector<T> values(n);
    for (T& v : values) {
        v = dist(rng);
    }
    return values;
}

}  // namespace qvtest
