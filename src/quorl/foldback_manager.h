#pragma once
// quorl::FoldbackManager: the foldback capture of one context. The
// application lends a ring of blockCount blocks of blockLength frames (one
// float per frame in mono, left/right pairs in stereo) and a callback; after
// every render block the render thread writes a down-mix of the sound field
// into the ring, and the callback hears, on the process-wide task-queue
// thread, when capture starts (START, 0), when each ring block is full
// (BLOCK, its index) and when capture stops (STOP, 0).
//
// Down-mix of the ACN field (W = channel 0, Y = 1, X = 3):
//   mono:   0.2820948 W
//   stereo: 0.2820948 W - 0.008003309 X -/+ 0.12319265 Y  (left/right)
//   with the dialogue buffer, when written, added to W (it is centred).
// Ring blocks are independent of render blocks: a render block may finish
// several ring blocks or none; the fill position carries over.
//
// Threads: requestStart and requestStop run on API threads (holding the API
// mutex); processFoldback runs on the render thread. Every field is guarded
// by `mutex`, which is taken alone (never together with a context's
// parameter-block mutex) apart from the task queue's own mutex for a post.
// Callbacks never run on the render thread and never while any of these
// mutexes is held, so a callback may call back into the driver.

#include <cstddef>
#include <cstdint>

#include "quorl/render_output_block.h"
#include "slib/mutex.h"
#include "slib/task_queue.h"

namespace quorl {

class FoldbackManager {
public:
    // The application's callback: event, value.
    using Callback = void (*)(std::int32_t event, std::int32_t value);

    // The callback call for one event; posted to slib::globalTaskQueue(),
    // which owns and deletes it.
    class FoldbackEvent : public slib::Task {
    public:
        FoldbackEvent(Callback callback, std::int32_t event, std::int32_t value)
            : callback(callback), event(event), value(value) {}
        void run() override;

        Callback callback;
        std::int32_t event;
        std::int32_t value;
    };

    // Down-mix weights.
    static constexpr float kOmniWeight = 0.2820948f;
    static constexpr float kFrontWeight = 0.008003309f;
    static constexpr float kSideWeight = 0.12319265f;

    // The largest ring, in floats: offsets stay within a signed 32-bit
    // count, as the applications' own indices do.
    static constexpr std::int64_t kMaximumRingFloats = 0x7FFFFFFF;

    FoldbackManager() = default;
    // Posts STOP when capture is running.
    ~FoldbackManager();
    FoldbackManager(const FoldbackManager&) = delete;
    FoldbackManager& operator=(const FoldbackManager&) = delete;

    // alRequestFoldbackStart: mode AL_FOLDBACK_MODE_MONO or _STEREO; the
    // ring (blockCount x blockLength frames) is zeroed and capture begins at
    // block 0 with the next render block. Throws, changing nothing:
    //  - slib::BadStateException "Foldback is already running." while a
    //    start is requested or capture runs;
    //  - slib::BadParameterException "Invalid foldback request." for another
    //    mode, a null buffer or callback, fewer than 2 blocks, a block length
    //    below 1, or a ring of more than kMaximumRingFloats floats.
    // The API checks its arguments first, so the second kind is a backstop.
    void requestStart(std::int32_t mode, std::int32_t blockCount, std::int32_t blockLength,
                      float* buffer, Callback callback);

    // alRequestFoldbackStop: capture ends at the next render block, which
    // posts STOP when capture had begun; a start that never began returns to
    // idle without any event.
    void requestStop();

    // Render thread, after the decoder stage has taken the block: starts
    // (START), captures, or stops (STOP) as requested. Throws what the task
    // queue throws for a post (the event is then dropped).
    void processFoldback(const RenderOutputBlock& block);

    // For tests and the API's queries (under the mutex).
    bool isRunning();
    bool isRequested();

private:
    void post(std::int32_t event, std::int32_t value);
    void capture(const RenderOutputBlock& block);

    slib::Mutex mutex;
    bool running = false;           // capture active; render thread only sets it
    bool requested = false;         // the application wants capture
    std::int32_t blockIndex = 0;    // ring block being filled
    std::int32_t fillPosition = 0;  // frames already in that block
    std::int32_t mode = 0;
    std::int32_t blockCount = 0;
    std::int32_t blockLength = 0;
    float* buffer = nullptr;  // the application's ring, not owned
    Callback callback = nullptr;
};

}  // namespace quorl
