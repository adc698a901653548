#pragma once
// A buffer played by a clock instead of a sound card: the play cursor moves at
// the sample rate of the real or the virtual clock. With a capture file, every
// frame the cursor passes is appended to the file as it is played, so the
// file holds exactly what a listener would have heard, frame for frame. The
// write cursor runs 10 ms (at most half the ring) ahead of the play cursor.

#include <string>

#include "platform/dsound/clock.h"
#include "platform/dsound/sound_buffer.h"
#include "platform/dsound/wav_writer.h"

namespace platform::dsound {

class TimedSoundBuffer final : public SoundBuffer {
public:
    // capture: open capture file (may be null: a null device).
    TimedSoundBuffer(const WaveFormatExtensible& format, std::uint32_t ringBytes,
                     std::unique_ptr<std::uint8_t[]> ring, SoundDevice* device, ClockKind clock,
                     std::unique_ptr<WavWriter> capture);

private:
    ~TimedSoundBuffer() override;
    Result startPlaying(std::unique_lock<std::mutex>& lock) override;
    void stopPlaying(std::unique_lock<std::mutex>& lock) override;
    void update() override;
    void capture(std::uint64_t toFrame);

    const ClockKind clock_;
    const std::uint64_t leadFrames_;
    std::unique_ptr<WavWriter> capture_;
    std::int64_t startNs_ = 0;      // clock time of play()
    std::uint64_t startFrame_ = 0;  // playFrame_ at play()
};

}  // namespace platform::dsound
