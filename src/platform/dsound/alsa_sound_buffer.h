#pragma once
// A buffer played by the sound card through ALSA. While playing, a player
// thread takes the ring's frames in order, one device period at a time,
// reorders each frame's channels from the mask order into the device's own
// channel order, and writes them to the PCM (which blocks while the card's
// buffer is full: the card paces the ring). The play cursor is the frames
// handed to ALSA minus what ALSA still holds (snd_pcm_delay), moved on by the
// time since that reading; the write cursor is where the player thread will
// read next. ALSA outputs that do not pace (the null and file plugins) are
// held to the sample rate by the monotonic clock, plus 1%.

#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/alsa_support.h"
#include "platform/dsound/sound_buffer.h"

namespace platform::dsound {

class AlsaSoundBuffer final : public SoundBuffer {
public:
    AlsaSoundBuffer(const WaveFormatExtensible& format, std::uint32_t ringBytes,
                    std::unique_ptr<std::uint8_t[]> ring, SoundDevice* device);

    // Opens the PCM with the buffer's channel count and rate; the codes of
    // AlsaPcm::open. Called once, before the buffer is handed out.
    Result openPcm(const std::string& pcmName);

private:
    ~AlsaSoundBuffer() override;
    Result startPlaying(std::unique_lock<std::mutex>& lock) override;
    void stopPlaying(std::unique_lock<std::mutex>& lock) override;
    void update() override;
    void playerLoop() noexcept;

    AlsaPcm pcm_;                             // used by the player thread only while playing
    std::vector<std::uint32_t> channelDest_;  // mask-order channel -> device channel
    std::vector<std::int32_t> staging_;       // one period in device order
    std::thread player_;

    // Guarded by mutex_.
    bool running_ = false;            // the player thread should go on
    bool stopping_ = false;           // stop() is waiting for the player thread
    std::uint64_t readFrame_ = 0;     // next ring frame the player takes
    std::uint64_t handedFrame_ = 0;   // frames ALSA has accepted
    std::uint64_t sampleHanded_ = 0;  // handedFrame_ at the last delay reading
    std::uint32_t sampleDelay_ = 0;   // ALSA's delay then, frames
    std::int64_t sampleNs_ = 0;       // when (monotonic)
    bool sampleRunning_ = false;      // the device was running then
    std::int64_t startNs_ = 0;        // monotonic time of play()
    std::uint64_t startFrame_ = 0;    // playFrame_ at play()
};

}  // namespace platform::dsound
