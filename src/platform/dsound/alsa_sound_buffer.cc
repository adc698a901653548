/*
 * Plays the ring through ALSA from a thread of its own. startPlaying resets the counters and
 * starts playerLoop, which copies one period at a time into staging_, writes it to the card and
 * records how much the card still holds. update turns that last reading into the play and write
 * cursors, and stopPlaying joins the thread. The counters are shared under mutex_, which the loop
 * releases while it writes.
 */
#include "platform/dsound/alsa_sound_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/dsound/clock.h"

namespace platform::dsound {

AlsaSoundBuffer::AlsaSoundBuffer(const WaveFormatExtensible& format, std::uint32_t ringBytes,
                                 std::unique_ptr<std::uint8_t[]> ring, SoundDevice* device)
    : SoundBuffer(format, ringBytes, std::move(ring), device) {}

AlsaSoundBuffer::~AlsaSoundBuffer() = default;

Result AlsaSoundBuffer::openPcm(const std::string& pcmName) {
    // The card's buffer stays below half the ring, so the committed stretch
    // between the cursors never covers the whole ring.
    Result r = pcm_.open(pcmName, format_.channels, format_.samplesPerSec,
                         std::max<std::uint32_t>(ringFrames_ / 2, 1));
    if (r != kOk)
        return r;
    try {
        channelDest_ =
            mapMaskToDevice(format_.channelMask, format_.channels, pcm_.devicePositions());
        staging_.assign(std::size_t(pcm_.periodFrames()) * format_.channels, 0);
    } catch (...) {
        return kErrOutOfMemory;
    }
    return kOk;
}

Result AlsaSoundBuffer::startPlaying(std::unique_lock<std::mutex>&) {
    // stopPlaying gives up the lock while it joins; assigning player_ while the old thread is
    // still joinable would end the process.
    if (stopping_)
        return kErrInvalidCall;
    // Everything restarts from the play cursor, so frames read earlier but not yet played are read
    // again.
    readFrame_ = handedFrame_ = sampleHanded_ = playFrame_;
    writeFrame_ = playFrame_;
    sampleDelay_ = 0;
    sampleRunning_ = false;
    startNs_ = sampleNs_ = monotonicNanoseconds();
    startFrame_ = playFrame_;
    running_ = true;
    try {
        player_ = std::thread([this] { playerLoop(); });
    } catch (...) {
        running_ = false;
        return kErrOutOfMemory;
    }
    addRealTimePlayer(1);
    return kOk;
}

void AlsaSoundBuffer::stopPlaying(std::unique_lock<std::mutex>& lock) {
    running_ = false;
    stopping_ = true;
    changed_.notify_all();
    // The player needs mutex_ to leave its loop, so joining with the lock held would deadlock.
    lock.unlock();
    player_.join();  // at most one device period
    pcm_.drop();
    lock.lock();
    stopping_ = false;
    addRealTimePlayer(-1);
}

void AlsaSoundBuffer::update() {
    // The delay is capped at the frames handed over since the start, so the cursor cannot fall
    // before startFrame_. With 4800 frames handed over from 0, a delay of 960 and 10 ms gone at
    // 48000 Hz, played is 3840 + 480 = 4320.
    std::uint64_t delay = std::min<std::uint64_t>(sampleDelay_, sampleHanded_ - startFrame_);
    std::uint64_t played = sampleHanded_ - delay;
    if (sampleRunning_)
        played =
            std::min(sampleHanded_, played + framesInNanoseconds(monotonicNanoseconds() - sampleNs_,
                                                                 format_.samplesPerSec));
    // The play cursor never moves back, even when a new reading is behind the last estimate.
    playFrame_ = std::max(playFrame_, played);
    writeFrame_ = std::max(readFrame_, playFrame_);
}

void AlsaSoundBuffer::playerLoop() noexcept {
    const std::uint32_t channels = format_.channels;
    const std::uint32_t period = pcm_.periodFrames();
    const std::uint64_t slack = std::uint64_t(pcm_.bufferFrames()) + period;
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        // Pacing for outputs that take data without playing it.
        std::int64_t now = monotonicNanoseconds();
        // With a period of 480 and a card buffer of 1920, slack is 2400: five periods may go at
        // once, and the sixth waits about 10 ms.
        std::uint64_t allowed =
            startFrame_ + framesInNanoseconds(now - startNs_, format_.samplesPerSec) * 101 / 100 +
            slack;
        if (readFrame_ + period > allowed) {
            std::uint64_t ahead = readFrame_ + period - allowed;
            auto wait = std::chrono::nanoseconds(
                std::int64_t(ahead * 1000000000ull / format_.samplesPerSec) + 100000);
            changed_.wait_for(lock, wait);
            continue;
        }
        std::uint32_t at = static_cast<std::uint32_t>(readFrame_ % ringFrames_);
        // The caller still holds these frames locked, so they may be half written. stopPlaying's
        // notification also ends this wait.
        if (overlapsLock(at, period)) {
            changed_.wait(lock);
            continue;
        }
        for (std::uint32_t f = 0; f < period; ++f) {
            const std::uint8_t* src =
                ring_.get() + std::size_t((at + f) % ringFrames_) * frameBytes_;
            std::int32_t* dst = staging_.data() + std::size_t(f) * channels;
            for (std::uint32_t c = 0; c < channels; ++c)
                std::memcpy(&dst[channelDest_[c]], src + 4 * c, 4);
        }
        // Advanced before the lock is released, so update already counts this period as committed
        // while the write blocks.
        readFrame_ += period;
        lock.unlock();
        bool ok = pcm_.write(staging_.data(), period);
        std::uint32_t delay = pcm_.delayFrames();
        bool deviceRunning = pcm_.running();
        std::int64_t when = monotonicNanoseconds();
        lock.lock();
        if (!ok) {
            lost_ = true;
            break;
        }
        handedFrame_ += period;
        // The sample fields change together under the lock, so update never mixes two readings.
        sampleHanded_ = handedFrame_;
        sampleDelay_ = delay;
        sampleNs_ = when;
        sampleRunning_ = deviceRunning;
    }
}

}  // namespace platform::dsound
