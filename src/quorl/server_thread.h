#pragma once
// quorl::ServerThread: a context's render thread "Renderer" (time-critical
// priority). It owns the whole output chain: it copies the configuration,
// opens the format library, prepares the decoder and the output pipe, builds
// the decoder stage and the block renderer, and then renders block after
// block, paced only by the pipe's wait for room in the device buffer. The
// renderer computes only the sound-field channels the decoder reads, and
// always W, Y and X (the foldback reads them). A configuration change
// (seen by quorl::ConfigMonitor) or a block whose output is not a finite
// number makes it tear the chain down and build it again; the scene
// (sources, slots, play positions) survives every restart. Undefined audio
// that recurs soon after such a restart is muted rather than restarted for
// again (quorl::UndefinedAudioBackoff).
//
// Per block, in order: the configuration mutex alone (changed flag); the API
// mutex, the buffer-reference snapshot, the context's parameter-block mutex,
// the API mutex released, the merge, the parameter-block mutex released;
// released buffers freed; rendering without locks; the parameter-block mutex
// for the write-back; the decoder stage (its own mutex, alone); the foldback
// manager's mutex, alone. The set-up never takes the API or parameter-block
// mutex, so API calls go on while a chain is being built.
//
// Logs: the error log is quorl::getEngineLog() (a discarding log when the
// configuration is read-only); the verbose log is the error log when
// IsLoggingVerbose is set, else a filter that passes only its error lines.
// Both are chosen again at every restart for a configuration change.
//
// A failure anywhere in the thread body is logged as "Exception: <message>"
// and ends the thread; while startAndWait is still waiting it reports the
// failure, later the context just falls silent. Every exit from the body
// releases startAndWait.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "quorl/buffer_pool.h"
#include "quorl/context.h"
#include "quorl/foldback_manager.h"
#include "quorl/undefined_audio_backoff.h"
#include "slib/log.h"
#include "slib/semaphore.h"
#include "slib/thread.h"
#include "vell3core/src/sinc_table.h"

namespace quorl {

class ServerThread : public slib::Thread {
public:
    // Not started. Chooses the logs (loading the configuration when nothing
    // has loaded it yet).
    ServerThread();
    // Logs "Stopping Quenvaris." (verbose), requests the stop and waits for
    // the thread (the current block finishes, the chain is torn down and the
    // end-of-run line written), then logs "Stopped Quenvaris.". The caller
    // must not hold the API mutex: every block takes it.
    ~ServerThread() override;

    // Called once, by Context::startRendering: logs the start line, starts
    // the thread and waits until its first set-up has succeeded or failed.
    // `frequency` is the application's ALC_FREQUENCY (-1 when not given),
    // `refresh` its ALC_REFRESH (kept, not used). `context`, `foldback` and
    // `pool` (the device's buffer table) must outlive the thread. Throws
    // slib::BadStateException "Failed to start: <message>" when the set-up
    // failed (the thread has ended then).
    void startAndWait(Context& context, FoldbackManager& foldback, BufferPool& pool,
                      double frequency, double refresh);

    // Chooses the error and verbose logs from the active configuration and
    // logs "Verbose logging is enabled." when verbose logging is on.
    void setUpLogs();

    slib::Log& errorLog() const noexcept { return *errorLogTarget.load(); }
    slib::Log& verboseLog() const noexcept { return *verboseLogTarget.load(); }

    // Progress counters for tests and tools.
    std::uint64_t getBlockCount() const noexcept { return blocks.load(); }
    std::uint64_t getSetUpCount() const noexcept { return setUps.load(); }
    // The longest wait for the API mutex at the top of a block, and the
    // longest work of a block outside the decoder stage's write (merge,
    // rendering, write-back), in nanoseconds since the thread started; for
    // tools that look for what delays the output.
    std::int64_t getLongestApiWait() const noexcept { return longestApiWait.load(); }
    std::int64_t getLongestBlockWork() const noexcept { return longestBlockWork.load(); }

    // For tests: called on the render thread in every set-up, after the
    // decoder is prepared and before the renderer is built.
    std::function<void()> setUpProbe;
    // For tests: called on the render thread at the top of every block,
    // before it takes any lock (set it before the start).
    std::function<void()> blockProbe;

    // For tests: whether the renderer skips the sound-field channels the
    // decoder never reads (read at every set-up; set it before the start).
    bool skipUnreadFieldChannels = true;
    // The renderer's field channel mask of the current chain (bit c: ACN
    // channel c computed), set at every set-up; for tests and tools.
    std::uint64_t getFieldChannelMask() const noexcept {
        return fieldChannelMask.load(std::memory_order_relaxed);
    }

    // How long the Diagnostic setting "Regularly" waits between two
    // diagnostics blocks, in milliseconds. Tests shorten it; it may change
    // while the thread runs.
    std::atomic<std::int64_t> diagnosticsIntervalMs{20000};

protected:
    void run() override;

private:
    struct Chain;

    void body();
    void setUp(Chain& chain);
    void renderBlocks(Chain& chain);
    void writeEndOfRun();
    bool configurationChanged();
    void releaseStart();

    std::atomic<slib::Log*> errorLogTarget{nullptr};
    std::atomic<slib::Log*> verboseLogTarget{nullptr};
    slib::ErrorLog errorOnlyLog;  // the error lines of the registry log

    Context* context = nullptr;
    FoldbackManager* foldback = nullptr;
    BufferPool* pool = nullptr;
    vell3::src::VELL3SincTable sincTable;
    slib::Semaphore startSignal;
    bool startReleased = false;  // render thread only
    std::string startError;      // written before startSignal is posted
    double requestedFrequency = -1.0;
    double requestedRefresh = 25.0;
    double outputRate = 0.0;
    std::int32_t blockSize = 0;
    UndefinedAudioBackoff undefinedAudioBackoff;  // spans every chain of the thread
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> setUps{0};
    std::atomic<std::uint64_t> fieldChannelMask{0};
    std::atomic<std::int64_t> longestApiWait{0};
    std::atomic<std::int64_t> longestBlockWork{0};
};

}  // namespace quorl
