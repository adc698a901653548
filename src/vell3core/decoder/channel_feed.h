#pragma once
// A signal that reaches one output channel beside the decoded sound field:
// the LFE and dialogue buses of a render block, each sent to the speakers of
// its feed-gain list (feed_gain.h). The render thread builds one list per
// block and hands it to the decoder stage with the block's spherical-harmonic
// bus (TransformedPipeUPT::processBus).

#include <cstdint>
#include <vector>

namespace vell3 {

struct ChannelFeed {
    // The output position: the index of the device channel among the pipe's
    // active channels in ascending device order (the transform's column).
    std::int32_t outputChannel = 0;
    // The block's samples (block frames values); not owned, read during the
    // call only.
    const float* samples = nullptr;
    // Linear gain applied to the samples.
    float gain = 1.0f;
};

// The feeds of one block. The output channels in one list are distinct.
using ChannelFeedList = std::vector<ChannelFeed>;

}  // namespace vell3
