// Cost of one render block with 16, 64 and 256 moving mono sources at field
// orders 1 to 5 (44.1 kHz 16-bit buffers, 48 kHz output, 512-frame blocks,
// SincMedium resampling, direct filters at unity), in nanoseconds per source
// per block and as a share of one core in real time; against a plain
// reference measured in the same run: one scaled add of the source's block
// into every field channel (the least a mix can do). The breakdown runs
// time the reader, the gains (distance, cone, Doppler, encoding), the
// direct filter and the mix of each source separately. Summary times are
// processor time (std::clock), the fastest of several runs, so that a busy
// machine disturbs them as little as possible.
//
// The masked runs render each scene twice over, once with the renderer's
// field channel mask set to what a horizontal layout's decoder reads (the
// horizontal harmonics, with W, Y and X, which the render thread always keeps)
// and once without, in alternating runs; the summary gives the masked cost
// as a share of the unmasked one measured beside it.
//
// The send runs give every source a send to a reverb as well and time the
// renderer with the sends added to the slot's bus in groups against one by
// one (its plain reference), in alternating runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/quorl/render_scene.h"
#include "math/block_ops.h"
#include "math/bus.h"
#include "math/cpu_features.h"
#include "quorl/block_renderer.h"
#include "slib/log.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;
constexpr double kBlockNs = kBlock / kRate * 1e9;

// The channels a 5.1 (or any horizontal) decoder of `order` reads, with W, Y
// and X, which the render thread always keeps.
std::uint64_t horizontalMask(int order) {
    std::uint64_t mask = 0xB;
    for (int l = 1; l <= order; ++l) {
        mask |= std::uint64_t{1} << (l * l);
        mask |= std::uint64_t{1} << (l * l + 2 * l);
    }
    return mask;
}

struct Scene {
    Scene(int sources, int order, bool masked = false, bool reverbSends = false) {
        settings.Order = order;
        settings.SRC = 3;  // SincMedium
        renderer = std::make_unique<quorl::BlockRenderer>(kRate, settings, 1, kBlock, &log);
        output.resize(kBlock, static_cast<std::uint32_t>((order + 1) * (order + 1)));
        std::vector<std::int16_t> noise(44100);
        std::uint32_t seed = 12345;
        for (std::int16_t& x : noise) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<std::int16_t>(seed >> 18);
        }
        quorl::Buffer* buffer = scene.buffers.make(static_cast<std::uint32_t>(noise.size()),
                                                   AL_FORMAT_MONO16, 44100.0f, noise.data());
        for (int k = 0; k < sources; ++k) {
            scene.addSource(buffer, vell3::src::Approach::SincMedium);
            // Spread the read positions so the sources do not play in step.
            scene.scene.sources[k].buf_pointer = std::uint64_t(k * 997 % 44100) << 16;
        }
        if (masked) {
            renderer->setFieldChannelMask(horizontalMask(order));
        }
        if (reverbSends) {
            const std::uint32_t slot = scene.addSlot(quorl::effect_type::reverb);
            for (int k = 0; k < sources; ++k) {
                scene.sendTo(static_cast<std::uint32_t>(k), 0, slot);
            }
        }
    }
    // Every source on its own orbit around the listener, moving on each block.
    void move() {
        const std::uint32_t n = scene.scene.sources.getLength();
        for (std::uint32_t k = 0; k < n; ++k) {
            const float a = 0.01f * float(block) + 0.37f * float(k);
            const float r = 2.0f + float(k % 7);
            quorl::Source& s = scene.scene.sources[k];
            s.location[0] = r * std::cos(a);
            s.location[1] = std::sin(0.5f * a + float(k));
            s.location[2] = r * std::sin(a);
            s.velocity[0] = -r * std::sin(a) * 4.0f;
            s.velocity[2] = r * std::cos(a) * 4.0f;
        }
        ++block;
    }
    void render() {
        move();
        renderer->renderBlock(scene.scene, output);
    }

    slib::NullLog log;
    vell3::QuorlConfig settings;
    quorl::test::RenderScene scene;
    std::unique_ptr<quorl::BlockRenderer> renderer;
    quorl::RenderOutputBlock output;
    int block = 0;
};

// The plain reference: one scaled add of a block into every field channel.
double plainMixNs(int order) {
    const std::uint32_t channels = static_cast<std::uint32_t>((order + 1) * (order + 1));
    hcml::ac::Bus bus;
    bus.resize(kBlock, channels);
    bus.clear();
    hcml::FloatTupleVector src;
    src.resize(kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        src.data[i] = 0.001f * float(i % 17);
    }
    double best = 1e300;
    for (int run = 0; run < 7; ++run) {
        const int repeats = 500;
        const std::clock_t start = std::clock();
        for (int r = 0; r < repeats; ++r) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                hcml::scaledAddTuplesSSE(bus.tupleCount, bus.channels[c], src.data,
                                         0.5f + 1e-3f * float(c));
            }
            benchmark::DoNotOptimize(bus.channels[0][r % kBlock]);
        }
        best = std::min(best, double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC / repeats);
    }
    return best;
}

struct Result {
    double nsPerSource = 0;
    double corePercent = 0;
    double ratio = 0;
    double plain = 0;                         // the reference, ns per source per block
    quorl::BlockRenderer::StageTimes stages;  // per source per block
};
std::map<std::pair<int, int>, Result> results;
// The cost of a scene and of its reference form, ns per source per block.
struct PairedCost {
    double reference = 0;
    double measured = 0;
};
// Unmasked (reference) and masked.
std::map<std::pair<int, int>, PairedCost> maskedResults;

void runRender(benchmark::State& state, int sources, int order) {
    Scene scene(sources, order);
    for (int warm = 0; warm < 20; ++warm) {
        scene.render();
    }
    const double plain = plainMixNs(order);
    for (auto _ : state) {
        scene.render();
        benchmark::ClobberMemory();
    }
    // Timed again for the summary: the fastest of several runs, so that other
    // load on the machine disturbs the figure as little as possible.
    double perBlock = 1e300;
    for (int run = 0; run < 7; ++run) {
        const int blocks = 40;
        const std::clock_t start = std::clock();
        for (int b = 0; b < blocks; ++b) {
            scene.render();
        }
        const double ns = double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC / blocks;
        perBlock = std::min(perBlock, ns);
    }
    Result& r = results[{sources, order}];
    r.nsPerSource = perBlock / sources;
    r.corePercent = 100.0 * perBlock / kBlockNs;
    r.ratio = r.nsPerSource / plain;
    r.plain = plain;
    state.counters["ns/src/block"] = r.nsPerSource;
    state.counters["core%"] = r.corePercent;
    state.counters["ratio_plain"] = r.ratio;
    state.SetLabel(scene.renderer->mixOps().name);
}

// Two forms of one scene, warmed up, the measured one under the benchmark's
// loop, then both timed in alternating runs so that a change of load on the
// machine reaches both alike: the fastest block of each, per source.
PairedCost timePair(benchmark::State& state, Scene& reference, Scene& measured, int sources) {
    for (int warm = 0; warm < 20; ++warm) {
        reference.render();
        measured.render();
    }
    for (auto _ : state) {
        measured.render();
        benchmark::ClobberMemory();
    }
    double best[2] = {1e300, 1e300};
    Scene* scenes[2] = {&reference, &measured};
    for (int run = 0; run < 9; ++run) {
        for (int k = 0; k < 2; ++k) {
            const int blocks = 20;
            const std::clock_t start = std::clock();
            for (int b = 0; b < blocks; ++b) {
                scenes[k]->render();
            }
            best[k] =
                std::min(best[k], double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC / blocks);
        }
    }
    const PairedCost cost{best[0] / sources, best[1] / sources};
    state.counters["ns/src/block"] = cost.measured;
    return cost;
}

// The same scene with and without the mask.
void runMasked(benchmark::State& state, int sources, int order) {
    Scene full(sources, order);
    Scene masked(sources, order, true);
    const PairedCost& r = maskedResults[{sources, order}] = timePair(state, full, masked, sources);
    state.counters["masked/full"] = r.measured / r.reference;
}

// Every source also sends to a reverb (a first-order slot input): the sends
// added to the slot's bus in groups against one by one.
std::map<int, PairedCost> sendResults;  // one by one (reference), grouped

void runSendGroups(benchmark::State& state, int sources) {
    Scene single(sources, 4, true, true);
    Scene grouped(sources, 4, true, true);
    single.renderer->groupSends = false;
    const PairedCost& r = sendResults[sources] = timePair(state, single, grouped, sources);
    state.counters["grouped/single"] = r.measured / r.reference;
}

void runBreakdown(benchmark::State& state, int sources, int order) {
    Scene scene(sources, order);
    for (int warm = 0; warm < 20; ++warm) {
        scene.render();
    }
    scene.renderer->profile = true;
    scene.renderer->stageTimes = {};
    std::int64_t blocks = 0;
    for (auto _ : state) {
        scene.render();
        ++blocks;
    }
    const double n = double(blocks) * sources;
    const quorl::BlockRenderer::StageTimes& t = scene.renderer->stageTimes;
    Result& r = results[{sources, order}];
    r.stages = {t.reader / n, t.gains / n, t.filters / n, t.mixing / n};
    state.counters["reader"] = r.stages.reader;
    state.counters["gains"] = r.stages.gains;
    state.counters["filters"] = r.stages.filters;
    state.counters["mixing"] = r.stages.mixing;
}

}  // namespace

// The three mixing forms side by side at 256 sources, order 5.
std::map<std::string, double> formCorePercent;

void runForm(benchmark::State& state, const quorl::MixOps* form) {
    Scene scene(256, 5);
    scene.renderer->setMixOps(*form);
    for (int warm = 0; warm < 10; ++warm) {
        scene.render();
    }
    for (auto _ : state) {
        scene.render();
    }
    double perBlock = 1e300;
    for (int run = 0; run < 5; ++run) {
        const int blocks = 20;
        const std::clock_t start = std::clock();
        for (int b = 0; b < blocks; ++b) {
            scene.render();
        }
        perBlock = std::min(perBlock, double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC / blocks);
    }
    formCorePercent[form->name] = 100.0 * perBlock / kBlockNs;
    state.counters["core%"] = formCorePercent[form->name];
}

int main(int argc, char** argv) {
    std::vector<const quorl::MixOps*> forms = {&quorl::scalarMixOps, &quorl::sseMixOps};
    if (quorl::avx2MixOps() && hcml::processorHasAvx2()) {
        forms.push_back(quorl::avx2MixOps());
    }
    for (const quorl::MixOps* form : forms) {
        benchmark::RegisterBenchmark((std::string("form/256/order5/") + form->name).c_str(),
                                     runForm, form)
            ->Unit(benchmark::kMicrosecond);
    }
    for (int sources : {16, 64, 256}) {
        for (int order = 1; order <= 5; ++order) {
            const std::string suffix =
                "/" + std::to_string(sources) + "/order" + std::to_string(order);
            benchmark::RegisterBenchmark(("renderBlock" + suffix).c_str(), runRender, sources,
                                         order)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("renderBlockMasked" + suffix).c_str(), runMasked, sources,
                                         order)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("breakdown" + suffix).c_str(), runBreakdown, sources,
                                         order)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (int sources : {64, 256}) {
        benchmark::RegisterBenchmark(("sendGroups/" + std::to_string(sources) + "/order4").c_str(),
                                     runSendGroups, sources)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nrenderBlock, %u frames at %.0f Hz (%.2f ms per block), mixing form %s\n", kBlock,
                kRate, kBlockNs / 1e6, quorl::mixOpsFor(hcml::cpuFeatures).name);
    std::printf(
        "sources order  ns/src/block  core%%  plain  ratio  | reader  gains  filters  mixing "
        "(ns/src/block) | full  masked  masked/full\n");
    for (const auto& entry : maskedResults) {
        results[entry.first];  // a row also for scenes timed only with the mask
    }
    for (const auto& [key, r] : results) {
        std::printf("%7d %5d %13.0f %6.2f %6.0f %6.2f  | %6.0f %6.0f %8.0f %7.0f", key.first,
                    key.second, r.nsPerSource, r.corePercent, r.plain, r.ratio, r.stages.reader,
                    r.stages.gains, r.stages.filters, r.stages.mixing);
        const auto masked = maskedResults.find(key);
        if (masked != maskedResults.end() && masked->second.reference > 0) {
            const PairedCost& m = masked->second;
            std::printf("                | %5.0f  %6.0f  %11.2f", m.reference, m.measured,
                        m.measured / m.reference);
        }
        std::printf("\n");
    }
    if (!sendResults.empty()) {
        std::printf(
            "\nWith a reverb send from every source (order 4, masked), ns per source per "
            "block:\nsources  one by one  grouped  grouped/one by one\n");
        for (const auto& [sources, r] : sendResults) {
            std::printf("%7d %11.0f %8.0f %19.2f\n", sources, r.reference, r.measured,
                        r.measured / r.reference);
        }
    }
    if (!formCorePercent.empty()) {
        std::printf("\n256 sources, order 5, by mixing form (share of one core):");
        for (const auto& [name, percent] : formCorePercent) {
            std::printf("  %s %.2f%%", name.c_str(), percent);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
