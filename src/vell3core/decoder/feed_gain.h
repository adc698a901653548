#pragma once
// Where the decoder preparation sends the LFE and dialogue buses: one entry
// per speaker that takes the bus, in layout channel order. The render thread
// turns each entry into a ChannelFeed (channel_feed.h) in every block in
// which the bus was written.

#include <cstdint>
#include <vector>

namespace vell3 {

struct FeedGain {
    // The output position (see ChannelFeed::outputChannel).
    std::int32_t outputChannel = 0;
    // Linear gain, already including the output gain, the speaker's channel
    // gains and the share among speakers of the same bus.
    float gain = 0.0f;
};

using FeedGainList = std::vector<FeedGain>;

}  // namespace vell3
