#pragma once
// An output device of a framework: describes its channels and opens pipes.
//
// Threads: a device is used from one thread at a time.

#include <cstdint>
#include <vector>

#include "pipe/device_summary.h"
#include "pipe/pipe.h"
#include "slib/log.h"

namespace audiopipe {

class Device : public DeviceSummary {
public:
    using DeviceSummary::DeviceSummary;
    ~Device() override;

    // Whether the device plays this rate (Hz).
    virtual bool supportsSampleRate(double rate) = 0;

    // Opens a new pipe, owned by the caller (callers keep it in a
    // slib::SmartPtr and release it before the device). log: not owned,
    // outlives the pipe. bufferLength in frames; playbackFlags: one per
    // playback channel of the device, in its order, true where the pipe feeds
    // the channel; recordingFlags: one per recording channel.
    virtual Pipe* openPipe(slib::Log* log, double sampleRate, std::uint32_t bufferLength,
                           std::uint32_t bufferCount, const std::vector<bool>& playbackFlags,
                           const std::vector<bool>& recordingFlags) = 0;
};

}  // namespace audiopipe
