// The decoder's weighted mix: every vector form against the plain loop, bit
// for bit, over lengths that end in each form's tail and with repeated and
// skipped inputs.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "math/cpu_features.h"
#include "support/random_values.h"
#include "vell3core/decoder/weighted_mix.h"

namespace {

std::vector<float> plainMix(const std::vector<vell3::WeightedInput>& terms,
                            const std::vector<const float*>& inputs, std::uint32_t samples) {
    std::vector<float> x(samples);
    for (std::uint32_t t = 0; t < samples; ++t) {
        float sum = 0.0f;
        for (const vell3::WeightedInput& term : terms) {
            sum += term.weight * inputs[term.input][t];
        }
        x[t] = sum;
    }
    return x;
}

TEST(WeightedMix, EveryFormGivesThePlainLoopsBits) {
    std::vector<vell3::WeightedMixFunction> forms = {vell3::weightedMixSSE};
    if (hcml::processorHasAvx2()) {
        forms.push_back(vell3::weightedMixAVX);
    }
    constexpr std::uint32_t kInputs = 25;
    constexpr std::uint32_t kLongest = 300;
    std::vector<std::vector<float>> channels;
    std::vector<const float*> inputs;
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        channels.push_back(qvtest::uniformValues<float>(kLongest, 100 + i));
        inputs.push_back(channels.back().data());
    }
    const std::vector<float> weights = qvtest::uniformValues<float>(3 * kInputs, 7);
    // Sums of many terms of mixed signs round at every step, so a form that
    // adds in another order or fuses a product into a sum shows.
    const std::vector<std::vector<vell3::WeightedInput>> termSets = {
        {},
        {{3, weights[0]}},
        {{0, weights[1]}, {24, weights[2]}, {0, weights[3]}},
        [&] {
            std::vector<vell3::WeightedInput> all;
            for (std::uint32_t k = 0; k < 3 * kInputs; ++k) {
                all.push_back({(k * 7) % kInputs, weights[k] * 1000.0f});
            }
            return all;
        }(),
    };
    for (const std::uint32_t samples : {0u, 5u, 16u, 31u, 32u, 48u, 256u, 300u}) {
        for (std::size_t set = 0; set < termSets.size(); ++set) {
            const auto& terms = termSets[set];
            // One more value past the end, which no form may write.
            std::vector<float> expected = plainMix(terms, inputs, samples);
            expected.push_back(-7.0f);
            for (std::size_t f = 0; f < forms.size(); ++f) {
                std::vector<float> x(samples + 1, -7.0f);
                forms[f](x.data(), terms.data(), static_cast<std::uint32_t>(terms.size()),
                         inputs.data(), samples);
                EXPECT_EQ(std::memcmp(x.data(), expected.data(), sizeof(float) * x.size()), 0)
                    << "form " << f << ", " << samples << " samples, term set " << set;
            }
        }
    }
}

}  // namespace
