#pragma once
// The layer's use of ALSA: listing playback PCMs, reading what a PCM can do,
// and one open PCM that plays interleaved 32-bit frames in the device's own
// channel order. Only the device layer includes this header.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dsound/result.h"

typedef struct _snd_pcm snd_pcm_t;

namespace platform::dsound {

struct AlsaPcmHint {
    std::string name;         // PCM name to open ("front:CARD=PCH,DEV=0")
    std::string description;  // one line: ALSA's description lines joined by " - "
};

// Playback PCMs of the machine's cards as ALSA's configuration names them
// ("front:CARD=PCH,DEV=0", "surround51:...", "plughw:..."), in ALSA's order;
// raw, mixing and card-less plugin PCMs are left out. Opens nothing.
std::vector<AlsaPcmHint> listAlsaPlaybackPcms();

struct AlsaCaps {
    std::uint32_t minRate = 0, maxRate = 0;  // Hz
    std::uint32_t maxChannels = 0;
    bool continuousRate = false;  // accepts rates between the usual ones
};

// Opens the PCM for playback without blocking, reads its ranges and closes it.
// kErrAllocated when the device is busy, kErrNoDriver when it cannot be opened.
Result queryAlsaCaps(const std::string& pcmName, AlsaCaps& caps);

// ALSA's channel positions (SND_CHMAP_*) of the speaker-mask bits, in mask
// bit order; 0 (unknown) beyond the known bits.
unsigned alsaPositionOfMaskBit(unsigned bit);

// For each channel of a frame in mask order, the channel of the device frame
// it goes to. devicePositions are the device's ALSA positions (empty or with
// unknown entries: ALSA's default order for that channel count is used).
// Channels whose position the device lacks fill its unused channels in order.
std::vector<std::uint32_t> mapMaskToDevice(std::uint32_t channelMask, std::uint32_t channels,
                                           const std::vector<unsigned>& devicePositions);

// One PCM opened for blocking playback of interleaved signed 32-bit frames.
// Not thread-safe: one thread at a time.
class AlsaPcm {
public:
    AlsaPcm() = default;
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Opens and configures the PCM: exactly `channels` channels at exactly
    // `rate` Hz, a device buffer of about 40 ms (at most maxBufferFrames).
    // kErrAllocated (busy), kErrNoDriver (cannot open), kErrBadFormat (the
    // device refuses the channel count or rate).
    Result open(const std::string& pcmName, std::uint32_t channels, std::uint32_t rate,
                std::uint32_t maxBufferFrames);
    void close() noexcept;

    // The device's channel positions after open (may be empty).
    const std::vector<unsigned>& devicePositions() const { return positions_; }
    std::uint32_t bufferFrames() const { return bufferFrames_; }
    std::uint32_t periodFrames() const { return periodFrames_; }

    // Plays frames (blocking while the device buffer is full), recovering from
    // underruns. Returns false on a failure that ends playback.
    bool write(const std::int32_t* frames, std::uint32_t count);
    // Frames queued in the device and not yet heard; 0 when unknown.
    std::uint32_t delayFrames();
    // True when the device is running (has started playing).
    bool running();
    // Discards what is queued; the next write starts the device again.
    void drop() noexcept;

private:
    snd_pcm_t* pcm_ = nullptr;
    std::uint32_t channels_ = 0;
    std::uint32_t bufferFrames_ = 0;
    std::uint32_t periodFrames_ = 0;
    std::vector<unsigned> positions_;
};

}  // namespace platform::dsound
