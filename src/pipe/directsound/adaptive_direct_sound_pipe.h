#pragma once
// The adaptive DirectSound pipe: converts blocks of interleaved float frames to
// 32-bit integer PCM and feeds them into one looping secondary buffer (the
// ring), blocking the writer until the ring has room.
//
// Sizes (B = 4 x device channels bytes per frame, L = buffer length in frames,
// bb = L x B bytes per buffer, C = buffer count):
//   - the ring holds C + M + 2 buffers, M = the extra limit: the buffers in
//     100 ms, reduced when the ring would pass DirectSound's largest buffer;
//   - a write goes ahead when at most C + E + 1 buffers are queued ahead of
//     the play cursor, so at most C + E + 2 are queued after it; E, the extra
//     buffers currently kept, never passes M, so no write ever lands on data
//     the device has not played yet.
// After every write the pipe measures the device's cursors: it raises E at
// once to what they demand (up to M), by one per half-second window when a
// write finds less than a buffer queued beyond the device's write cursor, and
// gives one buffer back after twenty windows in a row in which every write had
// two buffers of margin to spare.
//
// Every device channel is in the ring's format; channels the pipe does not
// feed carry zeros.
//
// Threads: one thread at a time calls a pipe; it takes no locks. The write
// waits through platform::dsound::waitMilliseconds (Sleep), so on the virtual
// clock the device plays only while a writer waits.

#include <cstdint>
#include <string>
#include <vector>

#include "math/generic_matrix.h"
#include "pipe/pipe.h"
#include "platform/dsound/sound_device.h"
#include "slib/log.h"

namespace audiopipe::directsound {

class AdaptiveDirectSoundPipe : public Pipe {
public:
    // Creates the ring on `device` (not owned; it must outlive the pipe).
    // channelNames: all channels of the device; playbackFlags: one per device
    // channel, true where this pipe feeds it. A requested length of 0 becomes
    // 1, a requested count below 1 becomes 1. log: not owned, may be null.
    // Throws slib::BadParameterException for a sample rate outside
    // 1-4294967295 Hz (or NaN), a device without channels or a flag count
    // that differs from the channel count; DirectSoundException when the ring
    // cannot be created.
    AdaptiveDirectSoundPipe(slib::Log* log, std::int32_t deviceIndex, const std::string& deviceName,
                            platform::dsound::SoundDevice* device,
                            const std::vector<std::string>& channelNames,
                            slib::StandardFormat standardFormat, std::uint32_t channelMask,
                            bool emulated, std::uint32_t requestedLength,
                            std::uint32_t requestedCount, const std::vector<bool>& playbackFlags,
                            double sampleRate);
    // Stops a playing pipe and releases the ring; failures are ignored.
    ~AdaptiveDirectSoundPipe() override;

    bool isEmulated() override;
    std::int32_t getPlaybackChannelCount() override;
    std::string getPlaybackChannelName(std::int32_t i) override;
    slib::StandardFormat getStandardFormat() override;
    std::int32_t getRecordingChannelCount() override;
    std::string getRecordingChannelName(std::int32_t i) override;

    double getSampleRate() override;
    std::uint32_t getBufferLength() override;
    std::uint32_t getBufferCount() override;
    std::uint32_t getLatency() override;
    std::int32_t getReservedValue() override;

    // Zeroes the ring, counts the first C + 1 buffers from the play cursor
    // as queued (silence) and starts playing.
    void start() override;
    // recorded is ignored. Throws DirectSoundException when a DirectSound call
    // fails; a write that fails leaves the write position unchanged.
    void write(const float* frames, float* recorded) override;
    // Stops playing; logs how many buffers the pipe had to add, if any.
    void stop() override;

    // Extra buffers currently kept queued (E) and the most it may keep (M).
    std::uint32_t getExtraCount() const noexcept { return extra; }
    std::uint32_t getExtraLimit() const noexcept { return extraLimit; }
    // Ring size in bytes: (C + M + 2) x bytes per buffer.
    std::uint32_t getRingBytes() const noexcept { return ringBytes; }

private:
    // Reads the play cursor (and the write cursor when asked) and counts the
    // play cursor's advance into `played`; while waiting for room, also keeps
    // the smallest advance below 20 ms.
    void readCursors(std::uint32_t& playCursor, std::uint32_t* writeCursor, bool trackSmallestStep);
    // The steps of write, in order. convertInto fills the staging block from
    // the active channels. waitForRoom sleeps until the ring has room for one
    // buffer within the target of C + E + 2 buffers (room for two when the
    // pipe is giving one extra buffer back). copyIntoRing copies the staging
    // block in at the write position and advances it. adaptExtraBuffers
    // measures how far the queued data reaches beyond the device's write
    // cursor and sets E: up at once when the cursor asks for more, by one
    // when the device came close behind (at most once per window), and down
    // by one after quiet windows in which every write had slack.
    void convertInto(const float* frames) noexcept;
    void waitForRoom(bool shrink);
    void copyIntoRing();
    void adaptExtraBuffers(bool shrink);
    void report(const std::string& message, bool isError);

    slib::Log* const logTarget;
    platform::dsound::SoundDevice* const device;
    platform::dsound::SoundBuffer* ring = nullptr;
    const bool emulated;
    const double sampleRate;
    hcml::GenericMatrix<std::int32_t> staging;
    const std::vector<std::string> channelNames;
    const slib::StandardFormat standardFormat;
    const std::vector<bool> activeFlags;
    std::uint32_t activeCount = 0;
    std::vector<std::uint32_t> activeColumns;  // device channel of each active one
    std::uint32_t bufferLength = 0;
    std::uint32_t bufferCount = 0;
    std::uint32_t frameBytes = 0;   // B
    std::uint32_t bufferBytes = 0;  // bb
    double millisecondsPerByte = 0;
    std::uint32_t ringBytes = 0;
    bool playing = false;

    // Positions in bytes. The write position stays within the ring; `played`
    // is the play position counted on from the cursor steps in the same
    // frame of reference, so played - write position + target is the room.
    std::uint32_t lastPlayCursor = 0;
    std::int64_t played = 0;
    std::int64_t smallestStep = 0;
    std::int64_t writePosition = 0;

    std::uint32_t extraLimit = 0;  // M
    std::uint32_t extra = 0;       // E
    std::int32_t quietWindows = 0;
    std::int64_t slackWrites = 0;
    std::int64_t writesInWindow = 0;
    std::int64_t writesPerWindow = 0;
    bool grewInWindow = false;
    bool shrinkPending = false;
};

}  // namespace audiopipe::directsound
