/*
 * Moves decoding, limiting and pipe writes to a second thread, fed through two slots that the
 * producer and that thread visit in the same alternating order. processBus and processInterleaved
 * fill the current slot, and handOver publishes it and waits for the other; decodeLoop consumes
 * slots until a stop is requested or something throws. The semaphores decide who owns a slot, and
 * stageMutex guards the stored failure. The pipe is started before the thread and stopped after
 * the thread has ended.
 */
#include "vell3core/decoder/transformed_pipe_upt_parallel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "vell3core/decoder/transformed_pipe_upt_serial.h"

namespace vell3 {

namespace {

constexpr std::uint32_t kTimeCritical = 4;

}  // namespace

TransformedPipeUPT_Parallel::TransformedPipeUPT_Parallel(
    const audiopipe::PipePtr& pipe, const strans::TimeDomainTransform<float, 1>& transform,
    slib::Log* log)
    : TransformedPipeUPT(pipe, true, transform, log), slib::Thread("Decoder", kTimeCritical) {
    const std::uint32_t inputs = transformer.getInputCount();
    // All buffers are sized before start(), because the thread may use them at once.
    for (HandOverSlot& slot : slots) {
        slot.input.resize(blockFrames, inputs);
        std::fill(slot.input.begin(), slot.input.end(), 0.0f);
    }
    threadOutput.resize(blockFrames, transformer.getOutputCount());
    threadFeeds.reserve(transformer.getOutputCount());
    fillIndex = 0;
    // The producer owns slot 0 from the outset without waiting, so only slot 1 needs a post; the
    // first handOver therefore does not block.
    slots[1].free.post();
    this->pipe->start();
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the pipe is
        // stopped here. A failure to stop is swallowed so that the original exception is the one
        // that leaves.
        try {
            this->pipe->stop();
        } catch (...) {
        }
        throw;
    }
}

TransformedPipeUPT_Parallel::~TransformedPipeUPT_Parallel() {
    // Only the stop request and the two wake-ups: the decoder thread may still
    // be reading a slot, so no slot is touched here.
    const bool wasRunning = requestStop();
    // Posted after the stop request, so the woken thread sees it and leaves without decoding; a
    // block still waiting in a slot is dropped. Both are posted since the thread may be waiting on
    // either.
    slots[0].ready.post();
    slots[1].ready.post();
    // The thread writes to the pipe, so it must have ended before the pipe stops.
    if (wasRunning) {
        awaitEnd();
    }
    try {
        pipe->stop();
        pipe.reset();
    } catch (const std::exception& e) {
        if (log != nullptr) {
            log->log(std::string("Failed to shut down parallel decoder: ") + e.what(), true);
        }
    }
}

void TransformedPipeUPT_Parallel::rethrowFailure() {
    std::exception_ptr error;
    {
        slib::MutexLock lock(stageMutex);
        // The failure is copied and not cleared, which is why later calls keep throwing it.
        error = failure;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void TransformedPipeUPT_Parallel::processBus(const hcml::ac::Bus& bus,
                                             const ChannelFeedList& feeds) {
    // Failure and shape are checked before the slot is touched, so a rejected call leaves the
    // hand-over as it was.
    rethrowFailure();
    checkBus(bus);
    checkFeeds(feeds);
    hcml::ac::interleave(bus, slots[fillIndex].input);
    handOver(feeds);
}

void TransformedPipeUPT_Parallel::processInterleaved(const hcml::GenericMatrix<float>& input,
                                                     const ChannelFeedList& feeds) {
    rethrowFailure();
    checkInterleaved(input);
    checkFeeds(feeds);
    slots[fillIndex].input = input;
    handOver(feeds);
}

void TransformedPipeUPT_Parallel::handOver(const ChannelFeedList& feeds) {
    HandOverSlot& slot = slots[fillIndex];
    for (const ChannelFeed& feed : feeds) {
        // Sample buffers stay in the slot from use to use, so a channel that is fed steadily
        // allocates only once per slot.
        auto found = slot.feeds.find(feed.outputChannel);
        if (found == slot.feeds.end()) {
            found = slot.feeds.try_emplace(feed.outputChannel).first;
            found->second.samples.resize(blockFrames);
        }
        FeedCopy& copy = found->second;
        // The samples are copied, so the caller's pointers need to last only for this call.
        std::memcpy(copy.samples.data, feed.samples, sizeof(float) * blockFrames);
        copy.gain = feed.gain;
        copy.used = true;
    }
    // Drops channels not fed this time: if the slot last held channels 3 and 4 and only 3 is fed
    // now, 4 is removed.
    std::erase_if(slot.feeds, [](const auto& entry) { return !entry.second.used; });

    // From here the slot belongs to the decoder thread until its free semaphore is posted.
    slot.ready.post();
    fillIndex ^= 1u;
    HandOverSlot& next = slots[fillIndex];
    next.free.wait();
    // A failing thread posts both free semaphores, so the wake-up alone does not prove that the
    // slot was decoded.
    rethrowFailure();
    for (auto& [channel, copy] : next.feeds) {
        // Clears whole tuples of four floats; resetting the mark lets the next hand-over tell fed
        // channels from stale ones.
        std::memset(copy.samples.data, 0, sizeof(float) * copy.samples.tupleCount * 4);
        copy.used = false;
    }
}

void TransformedPipeUPT_Parallel::run() {
    std::string message;
    try {
        decodeLoop();
    } catch (const std::exception& e) {
        message = std::string("Unhandled exception in thread: ") + e.what();
        slib::MutexLock lock(stageMutex);
        failure = std::current_exception();
    } catch (...) {
        message = "Unknown unhandled exception in thread.";
        slib::MutexLock lock(stageMutex);
        failure = std::current_exception();
    }
    // The failure is stored before the posts, so a producer woken by them finds it.
    if (!message.empty()) {
        // The producer may be waiting for either slot.
        slots[0].free.post();
        slots[1].free.post();
        try {
            if (log != nullptr) {
                log->log(message, true);
            }
        } catch (...) {
            // Nothing may leave the thread body.
        }
    }
    threadDelayLines.clear();
}

void TransformedPipeUPT_Parallel::decodeLoop() {
    // Starts at slot 0 like fillIndex and flips once per block, which keeps the blocks in order.
    std::uint32_t d = 0;
    const std::uint32_t outputs = transformer.getOutputCount();
    for (;;) {
        HandOverSlot& slot = slots[d];
        slot.ready.wait();
        if (stopRequested()) {
            break;
        }
        transformer.processInterleaved(slot.input, threadOutput);
        threadFeeds.clear();
        // These entries point into the slot, so they must be mixed before it is released.
        for (const auto& [channel, copy] : slot.feeds) {
            threadFeeds.push_back({channel, copy.samples.data, copy.gain});
        }
        mixFeedsThroughDelayLines(threadDelayLines, threadFeeds, transformer.getStartLatency(),
                                  threadOutput.getData(), outputs, blockFrames);
        // The input and feeds are finished with, and the output is the thread's own, so the
        // producer can refill the slot during the pipe writes.
        slot.free.post();
        d ^= 1u;
        limitRecordAndWrite(threadOutput.getData());
    }
}

}  // namespace vell3
