#pragma once
// The decoder stage that does all its work in the caller's call: decode,
// add the delayed feeds, limit and write the pipe (which blocks until the
// device has room). The pipe is started with the first block and stopped on
// destruction.
//
// Threads: every call on one thread (the render thread); see
// transformed_pipe_upt.h for the queries that take the stage mutex.

#include <cstdint>
#include <map>

#include "vell3core/decoder/feed_delay_line.h"
#include "vell3core/decoder/transformed_pipe_upt.h"

namespace vell3 {

// Mixes one block's feeds into an interleaved block of `outputs` channels
// through per-channel delay lines, creating a line on a channel's first feed
// (delay `delay`); lines without a feed in this block run on with silence.
// Shared by both variants. Allocates only for a new line.
void mixFeedsThroughDelayLines(std::map<std::int32_t, FeedDelayLine>& lines,
                               const ChannelFeedList& feeds, std::uint32_t delay, float* block,
                               std::uint32_t outputs, std::uint32_t frames);

class TransformedPipeUPT_Serial : public TransformedPipeUPT {
public:
    // See createTransformedPipe.
    TransformedPipeUPT_Serial(const audiopipe::PipePtr& pipe,
                              const strans::TimeDomainTransform<float, 1>& transform,
                              slib::Log* log);
    // Stops the pipe when it was started; a failure is logged as "Failed to
    // shut down serial decoder: " + its text, never thrown.
    ~TransformedPipeUPT_Serial() override;

    void processBus(const hcml::ac::Bus& bus, const ChannelFeedList& feeds) override;
    void processInterleaved(const hcml::GenericMatrix<float>& input,
                            const ChannelFeedList& feeds) override;

private:
    void finishBlock(const ChannelFeedList& feeds);

    std::map<std::int32_t, FeedDelayLine> delayLines;
    hcml::GenericMatrix<float> outputMatrix;  // block frames x outputs
    bool started = false;
};

}  // namespace vell3
