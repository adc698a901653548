#pragma once
// quorl::Context: the object behind an ALC context: its three parameter
// copies, the mutexes that keep the application's threads apart from the
// render thread, and suspension.
//
// Locks, in the system's order: context lifecycle, API, then this context's
// parameter-block mutex, then the configuration mutex. contextMutex guards
// only frequency, refresh and block size and is always taken alone.
//
// - API threads (holding the API mutex) write the shared copy under
//   parameterMutex, or the deferred copy while suspendCount is not 0.
// - The render thread owns `render`; it reads and writes `shared` only in
//   the merge and the write-back, under parameterMutex (parameter_merge.h).

#include <cstdint>
#include <memory>

#include "quorl/buffer_pool.h"
#include "quorl/context_parameters.h"
#include "quorl/foldback_manager.h"
#include "slib/mutex.h"

namespace quorl {

class ServerThread;
class ConfigMonitor;

class Context {
public:
    // filterOrderMode: 0 uses the configured DefaultFilterOrder; 1 or 2 the
    // value given at creation.
    explicit Context(std::int32_t filterOrderMode);
    // Stops rendering (destroy) and frees what releaseSceneResources has
    // not freed yet. A context whose render thread may still run is
    // destroyed by calling destroy() first, without the API mutex; the
    // destructor may hold it only when no render thread runs (a failed
    // start, or after destroy).
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // alcCreateContext, after construction (caller holds the context-
    // lifecycle and API mutexes): builds the render thread (which chooses its
    // logs, loading the configuration when nothing has loaded it yet) and
    // starts the configuration monitor, then starts the render thread on
    // `pool` (the device's buffer table, which outlives the context) and
    // waits for its first set-up. `frequency`: ALC_FREQUENCY, -1 when not
    // given; `refresh`: ALC_REFRESH (25 when not given). Throws
    // slib::BadStateException "Failed to start: <message>" when the set-up
    // failed; the caller then destroys the context. Called at most once.
    void startRendering(BufferPool& pool, double frequency, double refresh);

    // alcDestroyContext's stop (caller holds the context-lifecycle mutex and
    // NOT the API mutex, which every render block takes): stops and joins the
    // configuration monitor, then the render thread. Later calls do nothing.
    void destroy() noexcept;

    // The render thread, or null before startRendering (for tests and
    // tools).
    ServerThread* serverThread() noexcept { return renderThread.get(); }

    // Read under contextMutex (alcGetIntegerv).
    double getFrequency();
    double getRefresh();
    std::int32_t getBlockSize();
    // The render thread after each set-up, under contextMutex.
    void setOutputFormat(double frequency, double refresh, std::int32_t blockSize);

    // filterOrderMode when not 0; else 2 when the active configuration's
    // DefaultFilterOrder is 2, otherwise 1 (configuration mutex, loading the
    // configuration first when needed).
    std::int32_t getFilterOrder();

    // alcSuspendContext and alcProcessContext, with IsSuspendSupported read
    // from the active configuration (configuration mutex, loading first).
    // Caller holds the API mutex.
    void suspend();
    void process();
    // The same with the setting given, for callers that have read it.
    //   suspend: suspendUsed set. Setting off: any deferred changes folded
    //     back, count 0. Else at count 0 the shared copy is copied into the
    //     deferred one; count + 1.
    //   process: setting off: deferred changes folded back when the count
    //     was above 0, count 0. Else at a count above 0, count - 1, and the
    //     deferred copy is folded back when that makes it 0.
    // Changes made while suspended are never dropped: whatever the setting
    // says by the time of the call, a count above 0 ends with a fold.
    void suspendWith(bool isSuspendSupported);
    void processWith(bool isSuspendSupported);

    bool isSuspended() const noexcept { return suspendCount != 0; }
    // The copy API calls work on: deferred while suspended, else shared.
    ContextParameters& apiParameters() noexcept {
        return suspendCount != 0 ? deferred : static_cast<ContextParameters&>(shared);
    }

    // The playback record of a valid source name of apiParameters(): the
    // shared record while not suspended; while suspended the deferred record
    // when its overwrite_buf is set (or it exists only in the deferred copy),
    // else the shared record, which only the caller's parameter-block mutex
    // keeps still (the write-back changes it).
    Source& playbackRecord(std::uint32_t name) noexcept;

    // Teardown after the render thread has stopped (alcDestroyContext): a
    // suspended context is folded back first; every live shared source gives
    // up its queue references, so the buffers can be deleted afterwards; the
    // buffers on every release list are freed. Runs once; later calls do
    // nothing. Caller holds the API mutex.
    void releaseSceneResources() noexcept;

    slib::Mutex contextMutex;    // frequency, refresh, block size
    double frequency = 0.0;      // real output rate
    double refresh = 0.0;        // blocks per second
    std::int32_t blockSize = 0;  // frames per render block
    bool suspendUsed = false;    // an alcSuspendContext was seen
    const std::int32_t filterOrderMode;
    RenderContextParameters render;
    SharedContextParameters shared;
    slib::Mutex parameterMutex;     // shared copy, merge and write-back
    std::int32_t suspendCount = 0;  // nesting of alcSuspendContext
    ContextParameters deferred;
    FoldbackManager foldback;

private:
    std::unique_ptr<ServerThread> renderThread;
    std::unique_ptr<ConfigMonitor> monitor;

    void foldDeferredBack();
    bool released = false;
};

}  // namespace quorl
