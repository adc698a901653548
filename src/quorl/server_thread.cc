/*
 * Runs the render thread from start to shutdown. The body loops over chains: each pass builds a
 * complete output path from a fresh configuration copy, renders blocks until a stop, a
 * configuration change or a scheduled restart, then destroys the chain before the next pass.
 * Within a block, parameters flow from the shared scene into the render copy, through the renderer
 * into the output block, then to the decoder stage and the foldback. The scene, sinc table,
 * backoff and counters live outside the chain and carry over between passes. startAndWait must
 * supply the context, foldback and pool before the thread runs.
 */
#include "quorl/server_thread.h"

#include <chrono>
#include <cmath>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

#include "pipe/register_frameworks.h"
#include "quorl/block_renderer.h"
#include "quorl/parameter_merge.h"
#include "quorl/process_state.h"
#include "quorl/render_output_block.h"
#include "quorl/render_setup.h"
#include "slib/exceptions.h"
#include "slib/stage_profile.h"
#include "slib/version.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/config/config_store.h"
#include "vell3core/config/engine_log.h"
#include "vell3core/decoder/channel_feed.h"
#include "vell3core/decoder/decoder_preparation.h"
#include "vell3core/decoder/transformed_pipe_upt.h"
#include "vell3core/fl/librarian_factory.h"

namespace quorl {

namespace {

// The text of a number as the classic locale writes it (shortest of six
// significant digits: 48, 44.1, 93.8).
std::string numberText(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// Raises a running maximum. The separate load and store are enough because the render thread is
// the sole writer; other threads just read the value.
void keepLongest(std::atomic<std::int64_t>& longest, std::chrono::steady_clock::duration d) {
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns > longest.load(std::memory_order_relaxed)) {
        longest.store(ns, std::memory_order_relaxed);
    }
}

// The sound-field channels anything reads after the renderer: those the
// decoder has a filter for, and always W, Y and X, which the foldback reads
// whatever the layout (Z only when the decoder reads it: a horizontal layout
// then saves one channel of every source's mix).
std::uint64_t readFieldChannels(const vell3::TransformedPipeUPT& stage, std::int32_t order) {
    const std::uint32_t channels = static_cast<std::uint32_t>((order + 1) * (order + 1));
    // Bits 0, 1 and 3, which are W, Y and X in ACN order. Z is bit 2, so a first-order decoder
    // that reads all four channels yields 0xF, and one that ignores Z yields 0xB.
    std::uint64_t mask = 0xB;
    // The mask has 64 bits, so the second condition keeps the shift below in range for orders
    // above 7, where (order + 1) squared exceeds 64.
    for (std::uint32_t c = 0; c < channels && c < 64; ++c) {
        if (stage.getTransformer().readsInput(c)) {
            mask |= std::uint64_t{1} << c;
        }
    }
    return mask;
}

// Reads the active configuration rather than a chain's copy, so it also works at the end of the
// run, when no chain exists. It takes the configuration mutex itself.
bool readSuspendSupported() {
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    return activeConfiguration().Engine.IsSuspendSupported;
}

}  // namespace

// One pass of the set-up: members in the order they are built, so that they
// are destroyed in reverse (the block's buffers, the renderer, the decoder
// stage, which stops the pipe, the feed lists, names, transform and pipe,
// the frameworks, the librarian, the configuration copy).
struct ServerThread::Chain {
    vell3::Configuration configuration;
    // Declared before the librarian, which is created with a pointer to it, so that it is
    // destroyed after the librarian.
    vell3::aspace::BasicAcousticFactory acousticFactory;
    std::unique_ptr<vell3::fl::ProcessingFormatLibrarian> librarian;
    vell3::FrameworkList frameworks;
    vell3::PreparedDecoder decoder;  // pipe, transform, names, feed lists
    vell3::src::Approach approach = vell3::src::Approach::Off;
    // Not owned: points at the thread's sincTable, or stays null when the approach uses no table.
    const vell3::src::SincTable* table = nullptr;
    std::unique_ptr<vell3::TransformedPipeUPT> stage;
    std::unique_ptr<BlockRenderer> renderer;
    RenderOutputBlock output;
    vell3::ChannelFeedList feeds;  // rebuilt every block, storage kept
};

// The logs are chosen here because errorLog() and verboseLog() dereference their targets without a
// null check.
ServerThread::ServerThread() : slib::Thread("Renderer", 4), errorOnlyLog(&engineRegistryLog()) {
    setUpLogs();
}

// The join has to happen in this destructor and not in the base class: the thread runs this
// class's run() and uses its members, which are gone by the time the base destructor starts.
ServerThread::~ServerThread() {
    verboseLog().log("Stopping Quenvaris.", false);
    join();
    errorLog().log("Stopped Quenvaris.", false);
}

void ServerThread::setUpLogs() {
    slib::Log& error = getEngineLog();
    bool verbose = false;
    {
        // The lock covers just the read of the flag, so the configuration mutex is not held while
        // the lines below are logged.
        slib::MutexLock lock(configurationMutex());
        ensureConfigurationLoaded();
        verbose = activeConfiguration().Engine.IsLoggingVerbose;
    }
    errorLogTarget.store(&error);
    if (verbose) {
        verboseLogTarget.store(&error);
        error.log("Verbose logging is enabled.", false);
    } else if (&error == &engineRegistryLog()) {
        // errorOnlyLog was built around the registry log, so it can stand in for the verbose log
        // only when the registry log is also the error log.
        verboseLogTarget.store(&errorOnlyLog);
    } else {
        // A read-only configuration discards everything anyway.
        verboseLogTarget.store(&error);
    }
}

void ServerThread::startAndWait(Context& newContext, FoldbackManager& newFoldback,
                                BufferPool& newPool, double frequency, double refresh) {
    errorLog().log("Starting Quenvaris 32bit v" + slib::versionToText(slib::productVersion()) +
                       ". Linux x86-64 build.",
                   false);
    // Everything the thread reads from this object is set before start(); setting it later would
    // race with the first set-up.
    requestedFrequency = frequency;
    requestedRefresh = refresh;
    context = &newContext;
    foldback = &newFoldback;
    pool = &newPool;
    start();
    startSignal.wait();
    if (!startError.empty()) {
        throw slib::BadStateException("Failed to start: " + startError);
    }
    verboseLog().log("Rendering started.", false);
}

// Lets startAndWait go on. The body gets here once per chain and run() once more on exit, so the
// flag keeps the semaphore from being posted more than once.
void ServerThread::releaseStart() {
    if (!startReleased) {
        startReleased = true;
        startSignal.post();
    }
}

bool ServerThread::configurationChanged() {
    slib::MutexLock lock(configurationMutex());
    return isConfigurationChanged();
}

// Catches everything, since an exception leaving a thread function would end the process. The
// start is released last, after the message is stored, so a failed first set-up wakes the waiting
// caller with its reason.
void ServerThread::run() {
    try {
        body();
    } catch (const std::exception& e) {
        logException(errorLog(), e);
        startError = e.what();
        // startAndWait takes an empty message for success, so an exception without text needs a
        // substitute.
        if (startError.empty()) {
            startError = "Unknown failure.";
        }
    } catch (...) {
        errorLog().log("Exception: Unknown failure.", true);
        startError = "Unknown failure.";
    }
    releaseStart();
}

void ServerThread::body() {
    for (;;) {
        // Checked before a chain is built, so a stop does not open the output again just to close
        // it. This is also the one normal way out of the loop.
        if (stopRequested()) {
            writeEndOfRun();
            return;
        }
        Chain chain;
        setUp(chain);
        // A change that arrived during the set-up makes this chain outdated before its first
        // block. It is dropped without releasing the start, so startAndWait goes on waiting for
        // the chain that replaces it.
        if (!stopRequested() && !configurationChanged()) {
            context->setOutputFormat(outputRate,
                                     static_cast<float>(outputRate) / static_cast<float>(blockSize),
                                     blockSize);
            releaseStart();
            renderBlocks(chain);
            if (chain.configuration.Engine.MeasureOutputPeak) {
                chain.stage->reportPeak(errorLog());
            }
        }
        // A restart for undefined audio skips this step and rebuilds from the configuration
        // already active.
        if (configurationChanged() && !stopRequested()) {
            takeOverPendingConfiguration();
            errorLog().log("Restarting because of configuration change.", false);
            setUpLogs();
        }
        // The chain is torn down here, in reverse order of the set-up.
    }
}

void ServerThread::setUp(Chain& chain) {
    // Counts attempts, so a set-up that throws is included.
    ++setUps;
    // The chain works on its own copy. engine below refers into that copy, so whatever the decoder
    // preparation changes in it is seen by the later steps.
    chain.configuration = copyActiveConfiguration();
    vell3::Configuration& config = chain.configuration;
    vell3::QuorlConfig& engine = config.Engine;
    slib::Log& error = errorLog();
    slib::Log& verbose = verboseLog();

    const std::string path = getFormatLibraryPath();
    if (path.empty()) {
        throw slib::BadDataException(
            "No format library is configured. Register one with: qvlibbuild --register FILE "
            "(the build writes build/library/quenvaris.afl).");
    }
    try {
        chain.librarian.reset(vell3::fl::createLibrarianStack(path, &chain.acousticFactory, &error,
                                                              engine.IsReadOnly));
    } catch (const std::exception& e) {
        throw slib::BadDataException(
            std::string("Unable to locate format library. You probably need to reinstall. "
                        "The error was: ") +
            e.what());
    }

    audiopipe::registerFrameworks(&verbose, chain.frameworks);

    // The application's rate wins when it is positive and not ignored; -1, meaning not given,
    // falls through to the configured default.
    const double sampleRate = !engine.IgnoreGameSampleRate && requestedFrequency > 0.0
                                  ? requestedFrequency
                                  : static_cast<double>(engine.DefaultSampleRate);
    // Written as a negated comparison so that NaN is rejected along with zero and negative rates.
    if (!(sampleRate > 0.0)) {
        throw slib::BadDataException("Bad sample rate in configuration: " + numberText(sampleRate));
    }

    try {
        const bool changed =
            vell3::prepareDecoder(*chain.librarian, verbose, config, chain.frameworks, engine.Order,
                                  static_cast<std::int32_t>(std::lround(sampleRate)), error,
                                  static_cast<std::int32_t>(engine.SuggestedBufferLength),
                                  static_cast<std::int32_t>(engine.SuggestedBufferCount),
                                  0.45 * engine.Gain, chain.decoder);
        if (changed) {
            storeConfiguration(config);
        }
    } catch (const std::exception& e) {
        throw slib::BadDataException(
            std::string("Have you run the configuration program? Failed to set up speakers: ") +
            e.what());
    }

    // From here on the rate the pipe reports counts, not the one asked for: the renderer, the
    // refresh rate and the context's output format are derived from it.
    outputRate = chain.decoder.pipe->getSampleRate();

    resolveDecoderOrder(engine, chain.decoder.transform);
    verbose.log("Using decoder of order " + std::to_string(engine.Order) + " for '" +
                    chain.decoder.formatName + "', method '" + chain.decoder.methodName + "'.",
                false);

    chain.approach = static_cast<vell3::src::Approach>(engine.SRC);
    if (engine.SRC >= 2 && engine.SRC <= 4) {
        // sincTable belongs to the thread and outlives the chain, so a restart with the same
        // approach reuses it without computing it again.
        if (sincTable.approach != engine.SRC) {
            sincTable.setApproach(chain.approach);
        }
        chain.table = &sincTable;
    }

    chain.stage.reset(vell3::createTransformedPipe(chain.decoder.pipe, engine.UseParallelDecoder,
                                                   chain.decoder.transform, &verbose));
    // The stage dictates the block length, so it must exist before the renderer and the output
    // buffers are sized.
    blockSize = static_cast<std::int32_t>(chain.stage->getBlockFrames());
    verbose.log("Decoder started (sample rate " + numberText(outputRate * 0.001) + "kHz).", false);

    if (setUpProbe) {
        setUpProbe();
    }

    // A non-zero mode on the context overrides the configuration. Otherwise a configured 2 gives 2
    // and any other value gives 1.
    const std::int32_t filterOrder = context->filterOrderMode != 0
                                         ? context->filterOrderMode
                                         : (engine.DefaultFilterOrder == 2 ? 2 : 1);
    // The scene survives restarts while the approach may have changed, so its renderer states are
    // set up for this chain's approach and table before the first block.
    initialiseRendererStates(context->render, chain.approach, chain.table);
    chain.renderer.reset(new BlockRenderer(outputRate, engine, filterOrder, blockSize, &verbose));
    const std::uint64_t mask = readFieldChannels(*chain.stage, engine.Order);
    if (skipUnreadFieldChannels) {
        chain.renderer->setFieldChannelMask(mask);
    }
    // Read back from the renderer, so the getter reports the mask in force even when skipping is
    // turned off.
    fieldChannelMask.store(chain.renderer->fieldChannelMask(), std::memory_order_relaxed);

    const std::uint32_t channels =
        static_cast<std::uint32_t>((engine.Order + 1) * (engine.Order + 1));
    // The field holds (order + 1) squared channels, for example 16 for order 3.
    chain.output.resize(static_cast<std::uint32_t>(blockSize), channels);
    chain.output.soundField.clear();
    chain.output.hasLfeChannels = !chain.decoder.lfeFeeds.empty();
    chain.output.hasDialogueChannels = !chain.decoder.dialogueFeeds.empty();
    // Room for the largest list a block can build, so that filling it does not allocate while
    // rendering.
    chain.feeds.reserve(chain.decoder.lfeFeeds.size() + chain.decoder.dialogueFeeds.size());

    const bool suspendSupported = readSuspendSupported();
    // Rounded to one decimal: 48000 / 512 = 93.75, times 10 is 937.5, rounded to 938, which gives
    // 93.8.
    const double refreshRate = std::round(outputRate / blockSize * 10.0) * 0.1;
    verbose.log("Renderer started (refresh rate " + numberText(refreshRate) + "Hz, block size " +
                    std::to_string(blockSize) + ")" +
                    (suspendSupported ? "" : ", suspend/process is disabled") + ".",
                false);
}

void ServerThread::renderBlocks(Chain& chain) {
    using Clock = std::chrono::steady_clock;
    const int diagnostic = chain.configuration.Engine.Diagnostic;
    bool restartScheduled = false;
    bool diagnosticsDue = false;
    // Starts at zero because every chain has a new stage, whose count is compared with it after
    // each block.
    std::uint64_t undefinedBlocksSeen = 0;
    bool mutingLogged = false;
    Clock::time_point lastDiagnostics = Clock::now();
    RenderContextParameters& render = context->render;
    SharedContextParameters& shared = context->shared;
    RenderOutputBlock& output = chain.output;
    slib::StageProfile* profile = nullptr;
    // Detaches the profile on every way out of this function, exceptions included.
    struct Detach {
        ~Detach() { slib::StageProfile::attachThisThread(nullptr); }
    } detach;

    // A scheduled restart waits while diagnostics are due: the bad block sets both flags, the next
    // block writes the diagnostics and clears its flag, and then the loop ends.
    while (!stopRequested() && !(restartScheduled && !diagnosticsDue)) {
        if (configurationChanged()) {
            break;
        }
        if (slib::StageProfile* const installed = slib::StageProfile::installed();
            installed != profile) {
            profile = installed;
            slib::StageProfile::attachThisThread(profile);
        }
        if (blockProbe) {
            blockProbe();
        }
        // Taken after the probe, so time spent in a test's probe does not count as block work.
        const Clock::time_point blockStart = Clock::now();
        {
            slib::StageScope stage(slib::RenderStage::Merge);
            slib::MutexLock api(apiMutex());
            keepLongest(longestApiWait, Clock::now() - blockStart);
            snapshotBufferReferences(*pool, shared);
            // Taken before the API mutex is released, so a thread that needs the API mutex first
            // cannot slip in between the snapshot and the merge. The merge itself then no longer
            // holds up API calls.
            slib::MutexLock parameters(context->parameterMutex);
            api.unlock();
            mergePendingParameters(render, shared, chain.approach, chain.table);
        }
        {
            slib::StageScope stage(slib::RenderStage::Merge);
            // Runs after both mutexes are released, so freeing memory does not keep API callers
            // waiting.
            freeReleasedBuffers(render);
        }

        if (diagnosticsDue) {
            chain.renderer->beginDiagnostics();
        }
        chain.renderer->renderBlock(render, output);
        if (diagnosticsDue) {
            chain.renderer->flushDiagnostics(errorLog());
            diagnosticsDue = false;
            lastDiagnostics = Clock::now();
        }

        {
            // Written back before the stage runs, because the stage may wait for room in the
            // device buffer and the application would see the positions that much later.
            slib::MutexLock parameters(context->parameterMutex);
            writeBackPlayback(render, shared);
        }

        // Measured from the top of the block, so the wait for the API mutex is part of this figure
        // too.
        keepLongest(longestBlockWork, Clock::now() - blockStart);

        // The entries point into this block's LFE and dialogue buffers, which must stay unchanged
        // until processBus returns. A bus the renderer did not write gets no entry, so its old
        // samples are not sent out.
        chain.feeds.clear();
        if (output.lfeWritten) {
            for (const vell3::FeedGain& feed : chain.decoder.lfeFeeds) {
                chain.feeds.push_back({feed.outputChannel, output.lfe.data, feed.gain});
            }
        }
        if (output.dialogueWritten) {
            for (const vell3::FeedGain& feed : chain.decoder.dialogueFeeds) {
                chain.feeds.push_back({feed.outputChannel, output.dialogue.data, feed.gain});
            }
        }
        chain.stage->processBus(output.soundField, chain.feeds);
        foldback->processFoldback(output);
        ++blocks;
        if (profile != nullptr) {
            profile->countBlock();
        }

        // The count is cumulative, so a difference means that the block just processed was
        // undefined.
        const std::uint64_t undefinedBlocks = chain.stage->getUndefinedBlockCount();
        if (undefinedBlocks != undefinedBlocksSeen) {
            undefinedBlocksSeen = undefinedBlocks;
            if (restartScheduled) {
                // Already on the way out.
            } else if (!undefinedAudioBackoff.restartFor(Clock::now())) {
                // The stage has muted the block; a restart would not clear a
                // fault that came straight back.
                if (!mutingLogged) {
                    // Local to this call, so the message appears at most once per chain, however
                    // many blocks are muted.
                    mutingLogged = true;
                    errorLog().log(
                        "Undefined audio persists after a restart; muting it instead "
                        "of restarting again.",
                        true);
                }
            } else {
                restartScheduled = true;
                diagnosticsDue = diagnostic != vell3::QuorlConfig::diagnosticNever;
                errorLog().log(
                    std::string("Scheduling restart because of undefined audio.") +
                        (diagnosticsDue ? " The next block will produce diagnostics." : ""),
                    true);
            }
        } else if (diagnostic == vell3::QuorlConfig::diagnosticRegularly &&
                   Clock::now() - lastDiagnostics >
                       std::chrono::milliseconds(
                           diagnosticsIntervalMs.load(std::memory_order_relaxed))) {
            // Takes effect on the next block. The interval is measured from the end of the last
            // diagnostics block, or from the start of this chain's rendering.
            diagnosticsDue = true;
        }
    }
}

void ServerThread::writeEndOfRun() {
    if (context == nullptr) {
        return;
    }
    bool suspendUsed = false;
    {
        // Released before readSuspendSupported takes the configuration mutex, so the two are not
        // held together.
        slib::MutexLock api(apiMutex());
        suspendUsed = context->suspendUsed;
    }
    // Read without a lock: the render copy belongs to this thread, which has stopped rendering by
    // now.
    const std::uint32_t sources = context->render.sources.getLength();
    const std::uint32_t slots = context->render.auxSlots.getLength();
    std::ostringstream line;
    // Keeps a global locale from grouping digits, so 1000 sources are not written as 1,000.
    line.imbue(std::locale::classic());
    line << "Ran with " << sources << " source" << (sources == 1 ? "" : "s") << " and " << slots
         << " effect slot" << (slots == 1 ? "" : "s") << ". Suspend/process was ";
    if (!suspendUsed) {
        line << "not used.";
    } else if (readSuspendSupported()) {
        line << "used.";
    } else {
        line << "used (but is currently disabled).";
    }
    verboseLog().log(line.str(), false);
}

}  // namespace quorl
