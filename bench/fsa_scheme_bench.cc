// Evaluation of the spherical-harmonic acoustic model at one point, by order,
// the way a decoder design samples it over many directions; and the same
// inside an environment with a null model, which adds the scratch copies.
#include <benchmark/benchmark.h>

#include <memory>

#include "slib/sxml.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace {

void BM_FSASchemeEvaluate(benchmark::State& state) {
    const vell3::FSAScheme scheme(static_cast<std::uint32_t>(state.range(0)));
    vell3::aspace::ComplexVector out;
    double x = 0.3;
    for (auto _ : state) {
        scheme.evaluate(x, -0.4, 0.2, 4000.0, out);
        benchmark::DoNotOptimize(out.getData());
        x = x < 1.0 ? x + 1e-6 : 0.3;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FSASchemeEvaluate)->DenseRange(1, 5);

void BM_EnvironmentEvaluate(benchmark::State& state) {
    vell3::aspace::BasicAcousticFactory factory;
    const std::unique_ptr<vell3::aspace::Acoustic> env(factory.create(slib::SXMLNode(
        R"(<AcousticEnvironment><FSAScheme Order="3"/><NullAcoustic/></AcousticEnvironment>)")));
    vell3::aspace::ComplexVector out;
    for (auto _ : state) {
        env->evaluate(0.3, -0.4, 0.2, 4000.0, out);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvironmentEvaluate);

}  // namespace

BENCHMARK_MAIN();
