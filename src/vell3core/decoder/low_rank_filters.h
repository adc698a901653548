#pragma once
// Finds a few common filters of which every filter of a set is a weighted
// sum. A dual-band decoder is made that way: each of its filters is a gain
// times one low-pass plus a gain times one high-pass through a shared
// crossover, so 25 x 6 filters are all sums of two. The transformer then
// mixes its inputs by the weights first and convolves each output's mix
// with the common filters only, which is much cheaper than convolving every
// input with every filter.

#include <cstdint>
#include <vector>

namespace vell3 {

struct LowRankFilters {
    // Orthonormal common filters, each as long as the filters of the set.
    // When impulseAt is not negative, basis[0] is the unit impulse at that
    // tap: a pure delay, which costs no convolution at all.
    std::vector<std::vector<double>> basis;
    std::int64_t impulseAt = -1;
    // weights[f][k]: the weight of common filter k in filter f.
    std::vector<std::vector<double>> weights;
};

// Common filters for `filters` (all of one length; all-zero filters are
// allowed and get zero weights): at most `maxRank` of them such that each
// filter's part outside their span is at most `tolerance` times its own norm
// (both as root sums of squares). When a unit impulse lies in their span
// (as in a linear-phase crossover, whose bands sum to a delay), it becomes
// the first common filter. Returns false when more are needed; `out` is
// then unspecified.
bool findLowRankFilters(const std::vector<std::vector<double>>& filters, std::uint32_t maxRank,
                        double tolerance, LowRankFilters& out);

}  // namespace vell3
