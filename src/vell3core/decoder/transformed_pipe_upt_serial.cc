/*
 * Carries a block from decode to device within one call: the input and feeds are checked, the
 * transformer fills outputMatrix, and finishBlock mixes the feeds into that same matrix before
 * passing it on. Decoding has to come first because the feeds are added to its result.
 */
#include "vell3core/decoder/transformed_pipe_upt_serial.h"

#include <exception>
#include <string>

#include "slib/stage_profile.h"

namespace vell3 {

void mixFeedsThroughDelayLines(std::map<std::int32_t, FeedDelayLine>& lines,
                               const ChannelFeedList& feeds, std::uint32_t delay, float* block,
                               std::uint32_t outputs, std::uint32_t frames) {
    for (auto& [channel, line] : lines) {
        line.used = false;
    }
    for (const ChannelFeed& feed : feeds) {
        auto found = lines.find(feed.outputChannel);
        if (found == lines.end()) {
            // The delay is fixed when the line is created; a later call with another value leaves
            // existing lines as they are.
            found = lines.try_emplace(feed.outputChannel, delay).first;
        }
        found->second.mixInto(block, outputs, static_cast<std::uint32_t>(feed.outputChannel),
                              frames, feed.samples, feed.gain);
    }
    // Lines are never removed, so a feed's delayed end still comes out after the feed stops: with
    // delay 256 and 128 frames, over two more blocks.
    for (auto& [channel, line] : lines) {
        if (!line.used) {
            line.runSilent(block, outputs, static_cast<std::uint32_t>(channel), frames);
        }
    }
}

TransformedPipeUPT_Serial::TransformedPipeUPT_Serial(
    const audiopipe::PipePtr& pipe, const strans::TimeDomainTransform<float, 1>& transform,
    slib::Log* log)
    : TransformedPipeUPT(pipe, false, transform, log) {
    outputMatrix.resize(blockFrames, transformer.getOutputCount());
}

TransformedPipeUPT_Serial::~TransformedPipeUPT_Serial() {
    if (!started) {
        return;
    }
    try {
        pipe->stop();
    } catch (const std::exception& e) {
        if (log != nullptr) {
            log->log(std::string("Failed to shut down serial decoder: ") + e.what(), true);
        }
    }
}

void TransformedPipeUPT_Serial::processBus(const hcml::ac::Bus& bus, const ChannelFeedList& feeds) {
    checkBus(bus);
    checkFeeds(feeds);
    {
        slib::StageScope stage(slib::RenderStage::Decode);
        // processPlanar writes through a bare pointer, so the matrix needs its size beforehand;
        // the transformer's processInterleaved resizes it itself.
        outputMatrix.resize(bus.frames, transformer.getOutputCount());
        transformer.processPlanar(bus, outputMatrix.getData());
    }
    finishBlock(feeds);
}

void TransformedPipeUPT_Serial::processInterleaved(const hcml::GenericMatrix<float>& input,
                                                   const ChannelFeedList& feeds) {
    checkInterleaved(input);
    checkFeeds(feeds);
    transformer.processInterleaved(input, outputMatrix);
    finishBlock(feeds);
}

void TransformedPipeUPT_Serial::finishBlock(const ChannelFeedList& feeds) {
    {
        slib::StageScope stage(slib::RenderStage::Decode);
        // Delaying by the start latency lines the feeds up with the decoded sound: filter length
        // 1024 with start 1000 gives 24 samples, start 100 gives 0.
        mixFeedsThroughDelayLines(delayLines, feeds, transformer.getStartLatency(),
                                  outputMatrix.getData(), transformer.getOutputCount(),
                                  blockFrames);
    }
    if (!started) {
        pipe->start();
        // Set only after start() returns, so if it throws, the next block tries again and the
        // destructor skips stop().
        started = true;
    }
    limitRecordAndWrite(outputMatrix.getData());
}

}  // namespace vell3
