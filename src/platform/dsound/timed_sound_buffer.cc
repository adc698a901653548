/*
 * Derives the play cursor from elapsed clock time and, when there is a capture file, copies the
 * frames passed into it. startPlaying() fixes the time and frame that update() measures from, and
 * stopPlaying() brings the file's header up to date but leaves it open for another start. A failed
 * write sets lost_, after which the cursors go on but nothing more is captured.
 */
#include "platform/dsound/timed_sound_buffer.h"

#include <algorithm>
#include <cerrno>

#include "platform/dsound/sound_device.h"
#include "platform/dsound/system_error.h"

namespace platform::dsound {

// At 48000 Hz the lead is 480 frames, but a 256-frame ring cuts it to 128.
TimedSoundBuffer::TimedSoundBuffer(const WaveFormatExtensible& format, std::uint32_t ringBytes,
                                   std::unique_ptr<std::uint8_t[]> ring, SoundDevice* device,
                                   ClockKind clock, std::unique_ptr<WavWriter> capture)
    : SoundBuffer(format, ringBytes, std::move(ring), device),
      clock_(clock),
      leadFrames_(std::min<std::uint64_t>(std::max<std::uint32_t>(format.samplesPerSec / 100, 1),
                                          ringBytes / format.blockAlign / 2)),
      capture_(std::move(capture)) {
    if (clock_ == ClockKind::Virtual)
        addVirtualClockUser(1);
}

TimedSoundBuffer::~TimedSoundBuffer() {
    if (capture_) {
        // Closed before the flag drops, so the file is finished while the device still counts as
        // busy.
        capture_->close();
        device()->captureBusy_.store(false);
    }
    if (clock_ == ClockKind::Virtual)
        addVirtualClockUser(-1);
}

Result TimedSoundBuffer::startPlaying(std::unique_lock<std::mutex>&) {
    startNs_ = clockNanoseconds(clock_);
    startFrame_ = playFrame_;
    writeFrame_ = playFrame_ + leadFrames_;
    if (clock_ == ClockKind::Real)
        addRealTimePlayer(1);
    return kOk;
}

void TimedSoundBuffer::stopPlaying(std::unique_lock<std::mutex>&) {
    if (clock_ == ClockKind::Real)
        addRealTimePlayer(-1);
    if (capture_ && !lost_ && !capture_->finish()) {
        noteSystemError(errno);
        lost_ = true;
    }
}

void TimedSoundBuffer::update() {
    // Counted from the start each time rather than added up step by step, so rounding does not
    // accumulate.
    std::uint64_t now = startFrame_ + framesInNanoseconds(clockNanoseconds(clock_) - startNs_,
                                                          format_.samplesPerSec);
    if (now <= playFrame_)
        return;
    // Must run before playFrame_ moves, since capture() starts from it.
    if (capture_)
        capture(now);
    playFrame_ = now;
    writeFrame_ = now + leadFrames_;
}

void TimedSoundBuffer::capture(std::uint64_t toFrame) {
    std::uint64_t frame = playFrame_;
    while (frame < toFrame && !lost_) {
        std::uint32_t at = static_cast<std::uint32_t>(frame % ringFrames_);
        // Stops at the ring's end: in a 1000-frame ring, going from 900 to 1100 writes ring frames
        // 900-999, then 0-99.
        std::uint32_t n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(toFrame - frame, ringFrames_ - at));
        if (!capture_->append(ring_.get() + std::size_t(at) * frameBytes_,
                              std::size_t(n) * frameBytes_)) {
            noteSystemError(errno);
            lost_ = true;
        }
        frame += n;
    }
}

}  // namespace platform::dsound
