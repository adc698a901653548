#pragma once
// The decoder stage that decodes and writes on its own thread "Decoder"
// (time-critical), so that the convolution and the blocking pipe writes
// overlap with the rendering of the next block. Blocks cross over through two
// hand-over slots: the producer (render thread) fills one while the decoder
// thread decodes the other. This adds one block of latency: call n (n >= 2)
// returns once block n - 1 has been decoded.
//
// Slot protocol: the producer writes a slot only after waiting on its free
// semaphore (slot 1 starts free) and then posts its ready semaphore; the
// decoder thread reads a slot only after its ready semaphore and posts its
// free semaphore as soon as the slot is decoded, before limiting and
// writing. The transformer, limiter, delay lines and pipe writes belong to
// the decoder thread.
//
// A failure on the decoder thread (a pipe write, the decoding) ends the
// thread: it is written to the log as an error line, the waiting producer is
// released and every later call rethrows that failure, so the render thread
// never waits for ever.

#include <cstdint>
#include <exception>
#include <map>

#include "math/float_tuple_vector.h"
#include "slib/semaphore.h"
#include "slib/thread.h"
#include "vell3core/decoder/feed_delay_line.h"
#include "vell3core/decoder/transformed_pipe_upt.h"

namespace vell3 {

class TransformedPipeUPT_Parallel : public TransformedPipeUPT, public slib::Thread {
public:
    // One feed's samples copied into a slot.
    struct FeedCopy {
        hcml::FloatTupleVector samples;  // block frames, 128-byte aligned
        float gain = 1.0f;
        bool used = false;
    };

    struct HandOverSlot {
        slib::Semaphore free;                    // posted when the producer may fill the slot
        slib::Semaphore ready;                   // posted when the decoder thread may read it
        hcml::GenericMatrix<float> input;        // block frames x inputs
        std::map<std::int32_t, FeedCopy> feeds;  // by output channel
    };

    // Starts the pipe and the thread. See createTransformedPipe.
    TransformedPipeUPT_Parallel(const audiopipe::PipePtr& pipe,
                                const strans::TimeDomainTransform<float, 1>& transform,
                                slib::Log* log);
    // Raises the stop request, releases both ready semaphores, waits for the
    // thread and stops the pipe; a failure is logged as "Failed to shut down
    // parallel decoder: " + its text, never thrown.
    ~TransformedPipeUPT_Parallel() override;

    // Hand the block over and return once the other slot is free. Rethrow the
    // decoder thread's failure once it has ended.
    void processBus(const hcml::ac::Bus& bus, const ChannelFeedList& feeds) override;
    void processInterleaved(const hcml::GenericMatrix<float>& input,
                            const ChannelFeedList& feeds) override;

protected:
    void run() override;

private:
    void handOver(const ChannelFeedList& feeds);
    void decodeLoop();
    // Throws the decoder thread's failure, if it has failed.
    void rethrowFailure();

    HandOverSlot slots[2];
    std::uint32_t fillIndex = 0;  // the slot the producer fills next

    // Decoder thread only.
    hcml::GenericMatrix<float> threadOutput;  // block frames x outputs
    std::map<std::int32_t, FeedDelayLine> threadDelayLines;
    ChannelFeedList threadFeeds;

    std::exception_ptr failure;  // guarded by stageMutex
};

}  // namespace vell3
