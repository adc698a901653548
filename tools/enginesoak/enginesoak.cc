// enginesoak: runs the rendering engine on the WAV capture device paced by
// the real clock, as an application would see it.
//
//   enginesoak latency [--trials N]
//       Times, N times, from a source's play request to the moment the block
//       holding its first sample has been written into the device buffer
//       (seen through foldback, whose BLOCK event is posted right after the
//       decoder stage's write returns).
//   enginesoak soak [--seconds S] [--sources N]
//       Plays N looping sources that move every 20 ms for S seconds, and
//       reports the device layer's unplayed overwrites, the smallest lead of
//       the written audio over the play position (below 0 is an underrun),
//       and the engine's log.
//   enginesoak idle [--seconds S] [--order N] [--sources N] [--buffer FRAMES]
//       Runs a context on a silent 5.1 output paced by the real clock, with N
//       (default 0) looping sources playing and output buffers of FRAMES
//       (default 512; a fresh install chooses 256), for S seconds (default 4), and
//       prints the share of one core the process and the render thread
//       take: first untimed, then for S more seconds stage by stage.
//
// Settings are written below $QUENVARIS_SETTINGS_ROOT, which must name an
// empty folder (the program refuses to touch the user's own settings):
//   QUENVARIS_SETTINGS_ROOT=$(mktemp -d) build/tools/enginesoak/enginesoak soak

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "platform/cpu/thread_clock.h"
#include "platform/dsound/device_table.h"
#include "platform/dsound/sound_buffer.h"
#include "platform/settings/settings_store.h"
#include "quorl/al_values.h"
#include "quorl/buffer_pool.h"
#include "quorl/context.h"
#include "quorl/process_state.h"
#include "quorl/server_thread.h"
#include "slib/conversions.h"
#include "slib/registry_log.h"
#include "slib/registry_store.h"
#include "slib/stage_profile.h"
#include "vell3core/config/config_store.h"
#include "vell3core/config/configuration.h"
#include "vell3core/config/configuration_xml.h"

namespace {

using Clock = std::chrono::steady_clock;
// Used to turn frame counts into time and as the rate of the sources' samples. The engine's own
// output rate is not read back, so the millisecond figures hold when it runs at 48000 Hz.
constexpr double kRate = 48000.0;

double millisecondsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The choices made here reach the engine through the stored settings, so this has to run before an
// Engine is constructed. silent picks a six-channel null device for idle, otherwise a capture to a
// WAV file at the real clock's pace. File system errors come out as exceptions, which main
// catches; false means the configuration was not stored.
bool prepareSettings(const std::string& root, bool silent, int order, int bufferFrames) {
    namespace fs = std::filesystem;
    const std::string library = root + "/library";
    fs::create_directories(library);
    // Copies the plain files of the build's library folder, without going into subfolders;
    // overwriting keeps a file that is already there from raising an error.
    for (const auto& entry : fs::directory_iterator(std::string(QV_BUILD_DIR) + "/library")) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), library + "/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        }
    }
    slib::RegistryStore("Corvane", 0).write("/Formats/AFL", library + "/quenvaris.afl");
    platform::settings::writeValue(
        platform::dsound::kAudioSettingsKey, platform::dsound::kDeviceTableValue,
        silent ? std::string("type=null; name=Silent; channels=6\n")
               : "type=wav; name=Capture; clock=real; path=" + root + "/capture.wav\n");
    // The setting has to fit the device: 6 is 5.1 for the six channels of the silent one, 4 is
    // stereo for the capture.
    platform::settings::writeValue(platform::dsound::kAudioSettingsKey,
                                   platform::dsound::kSpeakerConfigValue, silent ? "6" : "4");
    vell3::Configuration config;
    config.setDefaults();
    config.UseDirectSoundAutoselect = true;
    config.Engine.Order = order;
    if (bufferFrames > 0) {
        config.Engine.SuggestedBufferLength = bufferFrames;
    }
    config.Engine.IsLoggingVerbose = true;
    std::unique_ptr<slib::SXMLNode> document(config.write());
    return vell3::writeConfigurationXml(document->toText(slib::SXMLNode::styleCompact));
}

void printLog() {
    const slib::RegistryStore store("Corvane", 0);
    const std::string index = store.read("/Log/Index", "");
    if (index.empty()) {
        return;
    }
    const std::uint64_t newest = slib::parseUnsigned(index);
    // Shows the last 100 entries at most: with newest 250 the slots are 151 to 250, with 80 they
    // are 1 to 80, as slots count from 1.
    const std::uint64_t first = newest > 100 ? newest - 99 : 1;
    std::printf("Engine log:\n");
    for (std::uint64_t slot = first; slot <= newest; ++slot) {
        std::printf("  %s\n",
                    store.read(slib::logSlotPath(static_cast<std::uint32_t>(slot)), "").c_str());
    }
}

class Engine {
public:
    // Lifecycle mutex first, then the API mutex, here and in the destructor; taking them in the
    // opposite order elsewhere could deadlock.
    Engine() {
        slib::MutexLock lifecycle(quorl::contextLifecycleMutex());
        slib::MutexLock api(quorl::apiMutex());
        context.reset(new quorl::Context(0));
        context->startRendering(pool, -1.0, 25.0);
    }
    ~Engine() {
        {
            // destroy runs without the API mutex, which the render thread takes as well: holding
            // it could keep that thread from finishing while the context is being shut down. The
            // context then goes before the pool's buffers, because its sources have them queued.
            slib::MutexLock lifecycle(quorl::contextLifecycleMutex());
            context->destroy();
            slib::MutexLock api(quorl::apiMutex());
            context.reset();
            pool.destroyAll();
        }
    }

    // A stopped looping source on a buffer of `samples`; returns its name.
    std::uint32_t addSource(const std::vector<float>& samples) {
        // The API mutex is taken before the parameter mutex, as in withSource. Both stay held
        // until the return, so the buffer data and the new source are set up under one hold.
        slib::MutexLock api(quorl::apiMutex());
        const std::uint32_t bufferName = pool.createBuffer();
        slib::MutexLock parameters(context->parameterMutex);
        quorl::replaceBufferDataDeferred(pool, bufferName, AL_FORMAT_MONO_FLOAT32, samples.data(),
                                         static_cast<std::uint32_t>(samples.size() * 4), true,
                                         static_cast<float>(kRate), context->shared.releaseList);
        const std::uint32_t name = context->shared.createSource();
        quorl::Source& source = context->shared.sourceOf(name);
        quorl::Buffer* buffer = pool.bufferOf(bufferName);
        source.queueBuffers(&buffer, 1);
        source.looping = true;
        source.location[2] = -1.0f;
        // The fields above are written directly, so the change has to be flagged by hand; runSoak
        // does the same after each move.
        source.paramsDirty = true;
        return name;
    }

    // Runs work on the source under both mutexes. The source is looked up by name on each call, so
    // callers need not keep a reference. Keep work short: the render thread waits for the API
    // mutex too, and soak reports its longest wait.
    template <class Work>
    void withSource(std::uint32_t name, const Work& work) {
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock parameters(context->parameterMutex);
        quorl::Source& source = context->shared.sourceOf(name);
        work(source);
    }

    // Declared before context, so that it is destroyed after it.
    quorl::BufferPool pool;
    std::unique_ptr<quorl::Context> context;
};

// Foldback's view of the output: the time each 512-frame ring block arrived
// and whether it held sound.
std::mutex foldbackMutex;
// Two blocks of 512 mono samples, the same shape that runLatency passes to requestStart; the sizes
// must change together.
std::vector<float> foldbackRing(2 * 512);
std::atomic<bool> watching{false};
std::atomic<bool> heard{false};
// Written under foldbackMutex before heard is set, so it is valid whenever heard is true.
Clock::time_point heardAt;

std::vector<double> blockTimes;  // ms since the first BLOCK event, under foldbackMutex
Clock::time_point firstBlockAt;

void onFoldback(std::int32_t event, std::int32_t value) {
    if (event == AL_FOLDBACK_EVENT_BLOCK) {
        std::lock_guard<std::mutex> lock(foldbackMutex);
        if (blockTimes.empty()) {
            firstBlockAt = Clock::now();
        }
        // A cap on memory: 200000 blocks of 512 frames at 48000 Hz are about 2133 s, after which
        // block times are no longer recorded.
        if (blockTimes.size() < 200000) {
            blockTimes.push_back(millisecondsSince(firstBlockAt));
        }
    }
    if (event != AL_FOLDBACK_EVENT_BLOCK || !watching) {
        return;
    }
    // value is the index of the ring block that has arrived: 1 means samples 512 to 1023.
    const float* block = foldbackRing.data() + static_cast<std::size_t>(value) * 512;
    for (int i = 0; i < 512; ++i) {
        if (std::fabs(block[i]) >
            0.01f) {  // the source gives 0.5; the field carries anti-denormal noise
            std::lock_guard<std::mutex> lock(foldbackMutex);
            // The first loud block of a trial sets the time; later ones find heard already true
            // until runLatency clears it.
            if (!heard) {
                heardAt = Clock::now();
                heard = true;
            }
            return;
        }
    }
}

int runLatency(int trials) {
    Engine engine;
    const std::int32_t blockSize = engine.context->getBlockSize();
    // The foldback ring, the scan in onFoldback and the period printed below are written for 512
    // frames, so another block size would make the figures wrong.
    if (blockSize != 512) {
        std::printf("Block size %d, expected 512.\n", blockSize);
        return 1;
    }
    // A constant 0.5 instead of a tone, so that no time is lost while a waveform rises from zero
    // to the threshold in onFoldback.
    const std::uint32_t source = engine.addSource(std::vector<float>(4800, 0.5f));
    {
        slib::MutexLock api(quorl::apiMutex());
        engine.context->foldback.requestStart(AL_FOLDBACK_MODE_MONO, 2, 512, foldbackRing.data(),
                                              onFoldback);
    }
    std::vector<double> latencies;
    std::mt19937 random(1);
    for (int t = 0; t < trials; ++t) {
        // Stopped, and long enough for the silence to reach the ring.
        engine.withSource(source, [](quorl::Source& s) { s.stop(s); });
        // A pause of 60 to 82 ms. The spread covers about two block periods of 10.67 ms, so the
        // requests fall at differing points within a block; the fixed seed repeats the same pauses
        // in each run.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + random() % 23));
        // watching stays off during the pause so that the tail of the previous trial cannot count
        // as heard, and heard is cleared before watching goes on.
        heard = false;
        watching = true;
        const Clock::time_point requested = Clock::now();
        engine.withSource(source, [](quorl::Source& s) { s.play(s); });
        while (!heard && millisecondsSince(requested) < 2000) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        watching = false;
        std::lock_guard<std::mutex> lock(foldbackMutex);
        if (heard) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(heardAt - requested).count());
        }
    }
    {
        slib::MutexLock api(quorl::apiMutex());
        engine.context->foldback.requestStop();
    }
    if (latencies.empty()) {
        std::printf("No trial heard its source.\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies) {
        sum += l;
    }
    // The percentiles are read from the sorted list by index: for 50 trials the median is element
    // 25 and the 95 % value element 47, with two more behind it. The index stays below the size
    // for any count above zero, which the check on empty ensures.
    std::printf(
        "Play request to first sample in the device buffer, %zu trials: min %.2f ms, "
        "median %.2f ms, mean %.2f ms, 95%% %.2f ms, max %.2f ms\n",
        latencies.size(), latencies.front(), latencies[latencies.size() / 2],
        sum / latencies.size(), latencies[latencies.size() * 95 / 100], latencies.back());
    std::printf("Block period %.2f ms.\n", 512 / kRate * 1000);
    {
        std::lock_guard<std::mutex> lock(foldbackMutex);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < blockTimes.size(); ++i) {
            gaps.push_back(blockTimes[i] - blockTimes[i - 1]);
        }
        std::sort(gaps.begin(), gaps.end());
        if (!gaps.empty()) {
            std::printf(
                "Time between two blocks written to the device buffer, %zu gaps: min %.2f ms, "
                "median %.2f ms, max %.2f ms\n",
                gaps.size(), gaps.front(), gaps[gaps.size() / 2], gaps.back());
        }
    }
    return 0;
}

int runSoak(double seconds, int sourceCount) {
    // The counter belongs to the device layer, not to the engine, so it is cleared before the
    // engine starts and the final verdict covers this run alone.
    platform::dsound::resetUnplayedOverwriteCount();
    Engine engine;
    quorl::ServerThread* thread = engine.context->serverThread();
    std::vector<std::uint32_t> sources;
    for (int i = 0; i < sourceCount; ++i) {
        std::vector<float> tone(48000);
        // Whole multiples of 110 Hz fit an exact number of cycles into the 48000 samples, so the
        // loop closes without a click; source 16 starts again at 110 Hz.
        const double frequency = 110.0 * (1 + i % 16);
        for (std::size_t f = 0; f < tone.size(); ++f) {
            tone[f] = static_cast<float>(0.02 * std::sin(2 * M_PI * frequency * f / kRate));
        }
        const std::uint32_t name = engine.addSource(tone);
        engine.withSource(name, [](quorl::Source& s) { s.play(s); });
        sources.push_back(name);
    }
    // The output is paced by the device: from the first block on, the
    // written audio must stay ahead of real time.
    const std::uint64_t firstBlock = thread->getBlockCount();
    const Clock::time_point start = Clock::now();
    double smallestLeadMs = 1e9;
    double angle = 0;
    Clock::time_point nextMove = start;
    Clock::time_point nextReport = start + std::chrono::seconds(60);
    while (millisecondsSince(start) < seconds * 1000) {
        const double elapsedMs = millisecondsSince(start);
        const double writtenMs =
            static_cast<double>(thread->getBlockCount() - firstBlock) * 512 / kRate * 1000;
        // One block is 10.67 ms of audio: 94 blocks after 1000 ms make 1002.7 ms written, a lead
        // of 2.7 ms. The minimum can go below zero without a dropout, because the queue of 5
        // blocks, 53.3 ms, is not part of it.
        smallestLeadMs = std::min(smallestLeadMs, writtenMs - elapsedMs);
        if (Clock::now() >= nextMove) {
            // 0.01 per 20 ms is 0.5 a second, so the slowest sources circle in about 12.6 s and
            // the fastest, five times quicker, in 2.5 s. Adding i to the angle below spreads them
            // around the circle.
            angle += 0.01;
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const double a = angle * (1 + i % 5) + i;
                engine.withSource(sources[i], [&](quorl::Source& s) {
                    s.location[0] = static_cast<float>(3 * std::cos(a));
                    s.location[1] = static_cast<float>(std::sin(a * 0.3));
                    s.location[2] = static_cast<float>(3 * std::sin(a));
                    s.velocity[0] = static_cast<float>(-3 * std::sin(a));
                    s.paramsDirty = true;
                });
            }
            // Advances from the planned time, not from now, so a late turn is made up by the
            // following ones and the average stays at 20 ms.
            nextMove += std::chrono::milliseconds(20);
        }
        if (Clock::now() >= nextReport) {
            std::printf(
                "%5.0f s: %llu blocks, smallest lead %.1f ms, longest API wait %.2f ms, "
                "longest block work %.2f ms, unplayed overwrites %llu\n",
                elapsedMs / 1000, static_cast<unsigned long long>(thread->getBlockCount()),
                smallestLeadMs, thread->getLongestApiWait() * 1e-6,
                thread->getLongestBlockWork() * 1e-6,
                static_cast<unsigned long long>(platform::dsound::unplayedOverwriteCount()));
            std::fflush(stdout);
            nextReport += std::chrono::seconds(60);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool running = thread->isRunning();
    const std::uint64_t blocks = thread->getBlockCount() - firstBlock;
    const double elapsedS = millisecondsSince(start) / 1000;
    std::printf(
        "Soak: %d moving sources for %.1f s: %llu blocks (%.1f s of audio), render thread %s.\n",
        sourceCount, elapsedS, static_cast<unsigned long long>(blocks), blocks * 512 / kRate,
        running ? "running" : "ENDED");
    // At the first block the writer waits for room, so the pipe's whole
    // queue (buffer count + 1 buffers of 512 frames) lies ahead of the play
    // position; the device runs dry only when the lead falls below minus
    // that queue.
    std::printf(
        "Smallest change of the written audio's lead over real time: %.1f ms (the device "
        "underruns below -%.1f ms).\n",
        smallestLeadMs, 5 * 512 / kRate * 1000);
    std::printf(
        "Longest wait of the render thread for the API mutex: %.2f ms; longest block "
        "outside the device write: %.2f ms.\n",
        thread->getLongestApiWait() * 1e-6, thread->getLongestBlockWork() * 1e-6);
    std::printf("Unplayed overwrites reported by the device layer: %llu\n",
                static_cast<unsigned long long>(platform::dsound::unplayedOverwriteCount()));
    // Success needs a live render thread and no unplayed overwrite; the lead is reported but does
    // not affect the status.
    return running && platform::dsound::unplayedOverwriteCount() == 0 ? 0 : 1;
}

const char* const kUsage =
    "usage: enginesoak latency [--trials N]\n"
    "       enginesoak soak [--seconds S] [--sources N]\n"
    "       enginesoak idle [--seconds S] [--order N] [--sources N] [--buffer FRAMES]\n"
    "\n"
    "  Runs the engine on the real-clock capture device in the settings root that\n"
    "  QUENVARIS_SETTINGS_ROOT names (an empty folder): latency measures how long a\n"
    "  played source takes to reach the output (N trials, 1-100000, default 50);\n"
    "  soak moves N sources (1-4096, default 64) for S seconds (1-86400, default 600);\n"
    "  idle prints the share of a core a context takes at order N (1-5, default 3)\n"
    "  with N sources playing (0-4096, default 0) and output buffers of FRAMES\n"
    "  (64-16384, default 512), over S seconds (default 4), first untimed and then\n"
    "  stage by stage.\n";

// Reads a whole number or a number of seconds within [lo, hi]; false when the
// text is anything else.
bool parseBounded(const char* text, double lo, double hi, bool whole, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    // The range is checked before the cast, so the conversion to long long stays within its limits
    // for the bounds used here. With whole set, 2.5 is compared with 2 and refused.
    return end != text && *end == '\0' && out >= lo && out <= hi &&
           (!whole || out == static_cast<double>(static_cast<long long>(out)));
}

// The share of one core a context takes with `sourceCount` sources playing
// (none by default): first with the stages untimed, then stage by stage.
int runIdle(double seconds, int order, int sourceCount) {
    // Declared before the engine, so that it is still there until the engine and its render thread
    // are gone.
    slib::StageProfile profile;
    Engine engine;
    quorl::ServerThread* thread = engine.context->serverThread();
    for (int i = 0; i < sourceCount; ++i) {
        std::vector<float> tone(48000);
        for (std::size_t f = 0; f < tone.size(); ++f) {
            tone[f] =
                static_cast<float>(0.02 * std::sin(2 * M_PI * 220.0 * (1 + i % 8) * f / kRate));
        }
        const std::uint32_t name = engine.addSource(tone);
        engine.withSource(name, [](quorl::Source& s) { s.play(s); });
    }
    // Half a second to settle, then the measured stretches.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    struct Stretch {
        double wallNs = 0;
        std::int64_t processCpuNs = 0;
        std::uint64_t blocks = 0;
        slib::StageProfile::Totals stages;
    };
    // Takes each counter before and after a sleep and keeps the differences. The wall time is
    // measured rather than assumed, because a sleep can last longer than asked.
    const auto measure = [&]() {
        const slib::StageProfile::Totals before = profile.read();
        const std::uint64_t blocksBefore = thread->getBlockCount();
        const std::int64_t processBefore = platform::cpu::processCpuNanoseconds();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        Stretch s;
        s.processCpuNs = platform::cpu::processCpuNanoseconds() - processBefore;
        s.wallNs = millisecondsSince(start) * 1e6;
        s.blocks = thread->getBlockCount() - blocksBefore;
        const slib::StageProfile::Totals after = profile.read();
        for (int k = 0; k < slib::kRenderStageCount; ++k) {
            s.stages.cpuNs[k] = after.cpuNs[k] - before.cpuNs[k];
            s.stages.entries[k] = after.entries[k] - before.entries[k];
        }
        return s;
    };
    const Stretch plain = measure();
    slib::StageProfile::install(&profile);
    // The short sleep lets a block that was under way at the installation finish, so that the
    // second stretch is made of timed blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Stretch staged = measure();
    slib::StageProfile::install(nullptr);

    std::printf("Order %d, %d source%s playing, block size %d, %llu blocks in %.2f s.\n", order,
                sourceCount, sourceCount == 1 ? "" : "s", engine.context->getBlockSize(),
                static_cast<unsigned long long>(plain.blocks), plain.wallNs * 1e-9);
    // CPU time of the whole process over wall time: 120 ms in a 4 s stretch are 3 %. With several
    // busy threads it may exceed 100.
    std::printf("Process: %.3f %% of one core.\n", 100.0 * plain.processCpuNs / plain.wallNs);
    std::int64_t renderCpu = 0;
    for (int k = 0; k < slib::kRenderStageCount; ++k) {
        renderCpu += staged.stages.cpuNs[k];
    }
    std::printf(
        "Stage by stage (a further %.2f s; timing the stages adds to the figures): process "
        "%.3f %%, render thread %.3f %%.\n",
        staged.wallNs * 1e-9, 100.0 * staged.processCpuNs / staged.wallNs,
        100.0 * renderCpu / staged.wallNs);
    std::printf("%-11s %9s %12s %10s\n", "stage", "% core", "us / block", "entries");
    for (int k = 0; k < slib::kRenderStageCount; ++k) {
        const double ns = double(staged.stages.cpuNs[k]);
        // Nanoseconds times 1e-3 are microseconds, shared out over the blocks: 6000000 ns over 375
        // blocks are 16 us. No blocks gives 0 instead of a division by zero.
        std::printf(
            "%-11s %9.3f %12.2f %10llu\n", slib::renderStageName(static_cast<slib::RenderStage>(k)),
            100.0 * ns / staged.wallNs, staged.blocks > 0 ? ns * 1e-3 / double(staged.blocks) : 0.0,
            static_cast<unsigned long long>(staged.stages.entries[k]));
    }
    return thread->isRunning() && plain.blocks > 0 && staged.blocks > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(kUsage);
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "latency" && mode != "soak" && mode != "idle") {
        if (mode.empty())
            return qvtools::refuseUsage("enginesoak", "no mode given", kUsage);
        if (qvtools::looksLikeOption(mode))
            return qvtools::refuseOption("enginesoak", mode, kUsage);
        return qvtools::refuseUsage("enginesoak", "unknown mode '" + mode + "'", kUsage);
    }
    int trials = 50;
    // Negative stands for not given, since the default depends on the mode; parseBounded accepts
    // no negative value for either option.
    double seconds = -1;  // soak: 600, idle: 4
    int sources = -1;     // soak: 64, idle: 0
    int order = 3;
    int bufferFrames = 0;  // the engine's default
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that belongs to another mode is refused as unknown rather than ignored.
        const bool known = (mode == "latency" && option == "--trials") ||
                           (mode == "soak" && (option == "--seconds" || option == "--sources")) ||
                           (mode == "idle" && (option == "--seconds" || option == "--sources" ||
                                               option == "--order" || option == "--buffer"));
        if (!known) {
            return qvtools::looksLikeOption(option)
                       ? qvtools::refuseOption("enginesoak", option, kUsage)
                       : qvtools::refuseUsage("enginesoak", "unexpected operand '" + option + "'",
                                              kUsage);
        }
        if (i + 1 == argc)
            return qvtools::refuseUsage("enginesoak", "'" + option + "' needs a value", kUsage);
        const char* value = argv[++i];
        double n = 0;
        // The parse is part of each condition, so a bad value leaves the variable at its default,
        // falls through the remaining branches and arrives at the check with ok false. --seconds
        // is the exception: it is parsed straight into seconds.
        bool ok = false;
        if (option == "--trials" && (ok = parseBounded(value, 1, 100000, true, n)))
            trials = static_cast<int>(n);
        else if (option == "--sources" &&
                 (ok = parseBounded(value, mode == "idle" ? 0 : 1, 4096, true, n)))
            sources = static_cast<int>(n);
        else if (option == "--order" && (ok = parseBounded(value, 1, 5, true, n)))
            order = static_cast<int>(n);
        else if (option == "--buffer" && (ok = parseBounded(value, 64, 16384, true, n)))
            bufferFrames = static_cast<int>(n);
        else if (option == "--seconds")
            ok = parseBounded(value, mode == "idle" ? 0.1 : 1, 86400, false, seconds);
        if (!ok) {
            return qvtools::refuseUsage(
                "enginesoak", "bad value '" + std::string(value) + "' for " + option, kUsage);
        }
    }
    const bool idle = mode == "idle";
    const char* root = std::getenv("QUENVARIS_SETTINGS_ROOT");
    // Tested after the arguments, so usage errors are reported without it, and before
    // prepareSettings writes its first file.
    if (root == nullptr || *root == '\0') {
        std::fprintf(stderr, "Set QUENVARIS_SETTINGS_ROOT to an empty folder first.\n");
        return 2;
    }
    try {
        // latency and soak keep order 3 and the default buffer length, because both count in
        // blocks of 512 frames; idle alone passes the user's values on.
        if (!prepareSettings(root, idle, idle ? order : 3, idle ? bufferFrames : 0)) {
            std::fprintf(stderr, "The configuration could not be stored.\n");
            return 1;
        }
        const int result = mode == "latency" ? runLatency(trials)
                           : idle
                               ? runIdle(seconds < 0 ? 4.0 : seconds, order, std::max(sources, 0))
                               : runSoak(seconds < 0 ? 600 : seconds, sources < 0 ? 64 : sources);
        // By now the run function has returned and its Engine is destroyed, so the log includes
        // what was written during shutdown.
        printLog();
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed: %s\n", e.what());
        printLog();
        return 1;
    }
}
