#pragma once
// A pipe: plays blocks of interleaved 32-bit float frames on one device. The
// caller's thread writes one buffer per call and is blocked by the pipe until
// there is room; the layer starts no threads of its own.
//
// Threads: one thread at a time calls a pipe (start, every write, stop).

#include <cstdint>

#include "pipe/device_summary.h"
#include "slib/smart_ptr.h"

namespace audiopipe {

// Describes itself with its device's name, identifier and index; its playback
// channels are the active ones only (those the pipe feeds), in device order.
class Pipe : public DeviceSummary {
public:
    using DeviceSummary::DeviceSummary;
    ~Pipe() override;

    // Hz.
    virtual double getSampleRate() = 0;
    // Frames taken by every write(); may differ from the requested length.
    virtual std::uint32_t getBufferLength() = 0;
    // Buffers queued ahead of the device; may differ from the requested count.
    virtual std::uint32_t getBufferCount() = 0;
    // Frames: buffer count times buffer length.
    virtual std::uint32_t getLatency() = 0;
    virtual std::int32_t getReservedValue() = 0;

    // Begins playback; call once before the first write.
    virtual void start() = 0;
    // frames: exactly getBufferLength() frames, each one float per active
    // playback channel, interleaved in channel order. recorded: destination
    // for recorded frames, or null. Blocks until the frames are queued.
    virtual void write(const float* frames, float* recorded) = 0;
    // Ends playback.
    virtual void stop() = 0;
};

// A pipe shared between its opener and the stage that writes it.
using PipePtr = slib::SmartPtr<Pipe, slib::ThreadsafeCounter>;

}  // namespace audiopipe
