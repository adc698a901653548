/*
 * Wraps ALSA playback for the device layer: it lists card PCMs, probes one for its ranges, works
 * out channel orders and drives one open PCM. Listing, probing and opening each install the silent
 * error handler first, and both ways of opening a PCM turn failures into result codes through the
 * same helper. AlsaPcm must be opened before its sizes and positions mean anything;
 * mapMaskToDevice accepts such positions and gives the order in which the samples of a frame have
 * to be placed. After that write blocks until ALSA has taken the frames, while drop empties the
 * queue without closing.
 */
#include "platform/dsound/alsa_support.h"
#include "platform/dsound/system_error.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace platform::dsound {

namespace {

// ALSA prints its own diagnostics on stderr; the layer reports failures as
// result codes instead, so those lines would only confuse a user.
void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// ALSA keeps one error handler for the whole process, so installing it once is enough; call_once
// also covers two threads arriving here together.
void silenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(silentAlsaErrors); });
}

// ALSA returns negated errno values, so the sign is turned back before the error is noted. -EBUSY
// and -EAGAIN both mean that the PCM is taken at the moment; other errors count as having no
// usable driver.
Result resultOfOpenError(int err) {
    noteSystemError(-err);
    return err == -EBUSY || err == -EAGAIN ? kErrAllocated : kErrNoDriver;
}

// A hint string, freed; empty when absent.
std::string takeHint(void* hint, const char* id) {
    // ALSA allocates the string with malloc and leaves it to the caller, hence the copy followed
    // by free. Null means that the hint has no such field.
    char* s = snd_device_name_get_hint(hint, id);
    if (!s)
        return {};
    std::string out(s);
    std::free(s);
    return out;
}

// Speaker order assumed when a device reports no usable channel map. It differs from mask order:
// the rear pair comes before centre and LFE.
std::vector<unsigned> defaultPositions(std::uint32_t channels) {
    switch (channels) {
    case 1:
        return {SND_CHMAP_MONO};
    case 2:
        return {SND_CHMAP_FL, SND_CHMAP_FR};
    case 3:
        return {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_LFE};
    case 4:
        return {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR};
    case 5:
        return {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC};
    case 6:
        return {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL,
                SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE};
    case 8:
        return {SND_CHMAP_FL, SND_CHMAP_FR,  SND_CHMAP_RL, SND_CHMAP_RR,
                SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_SL, SND_CHMAP_SR};
    // Seven channels, or more than eight, have no assumed layout. With all positions unknown
    // nothing matches by speaker, and mapMaskToDevice then sends channel i to device channel i.
    default:
        return std::vector<unsigned>(channels, SND_CHMAP_UNKNOWN);
    }
}

}  // namespace

std::vector<AlsaPcmHint> listAlsaPlaybackPcms() {
    silenceAlsa();
    std::vector<AlsaPcmHint> out;
    void** hints = nullptr;
    // Card -1 asks for the hints of all cards. A failure gives an empty list, not an error.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return out;
    // The hint array ends with a null pointer; there is no separate count.
    for (void** h = hints; *h; ++h) {
        std::string name = takeHint(*h, "NAME");
        std::string ioid = takeHint(*h, "IOID");
        // Only outputs of actual cards: the other hints are converter and
        // sound-server plugins that the default output already reaches. Raw
        // and mixing PCMs are left to the converting ones of the same card.
        if (name.find("CARD=") == std::string::npos)
            continue;
        // rfind with position 0 tests for a prefix only, so "plughw:CARD=..." is kept although it
        // contains "hw:".
        if (name.rfind("hw:", 0) == 0 || name.rfind("dmix:", 0) == 0 ||
            name.rfind("dsnoop:", 0) == 0 || name.rfind("usbstream:", 0) == 0)
            continue;
        // ALSA leaves IOID out for a PCM that works in both directions, so an empty value is
        // accepted as well as "Output".
        if (!ioid.empty() && ioid != "Output")
            continue;
        std::string desc = takeHint(*h, "DESC");
        // The replacement contains no newline, so each pass removes one and the loop ends.
        for (std::size_t p; (p = desc.find('\n')) != std::string::npos;)
            desc.replace(p, 1, " - ");
        if (desc.empty())
            desc = name;
        // The PCM name is appended because several PCMs of one card can share the same description
        // text.
        out.push_back({name, desc + " (" + name + ")"});
    }
    snd_device_name_free_hint(hints);
    return out;
}

// Fills caps only once the PCM has been opened and its parameter space read; on failure the
// caller's struct keeps what it held.
Result queryAlsaCaps(const std::string& pcmName, AlsaCaps& caps) {
    silenceAlsa();
    snd_pcm_t* pcm = nullptr;
    // Nonblocking mode makes a busy device fail at once instead of holding up the caller until it
    // is released.
    int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0)
        return resultOfOpenError(err);
    snd_pcm_hw_params_t* params = nullptr;
    // Stays an error unless the parameters are both allocated and read, so those failures need no
    // branches of their own and still reach the close below.
    Result result = kErrNoDriver;
    if (snd_pcm_hw_params_malloc(&params) == 0) {
        if (snd_pcm_hw_params_any(pcm, params) >= 0) {
            unsigned lo = 0, hi = 0, ch = 0;
            int dir = 0;
            snd_pcm_hw_params_get_rate_min(params, &lo, &dir);
            snd_pcm_hw_params_get_rate_max(params, &hi, &dir);
            snd_pcm_hw_params_get_channels_max(params, &ch);
            // Limits the range to 100-200000 Hz. The lower bound for maxRate is the clamped
            // minRate, so the range cannot turn round: 4000 to 4294967295 becomes 4000 to 200000.
            caps.minRate = std::clamp(lo, 100u, 200000u);
            caps.maxRate = std::clamp(hi, caps.minRate, 200000u);
            caps.maxChannels = ch;
            // A rate no card has natively: accepted only where ALSA resamples.
            unsigned odd = caps.minRate < 44101 && 44101 < caps.maxRate
                               ? 44101
                               : (caps.minRate + caps.maxRate) / 2 + 1;
            // For 44100-48000 the test rate is 44101; for 48000-96000 it is the midpoint plus one,
            // 72001. A single fixed rate is not continuous and skips the test.
            caps.continuousRate = caps.minRate < caps.maxRate &&
                                  snd_pcm_hw_params_test_rate(pcm, params, odd, 0) == 0;
            result = kOk;
        }
        snd_pcm_hw_params_free(params);
    }
    snd_pcm_close(pcm);
    return result;
}

// The table index is the mask bit number, so the order of the entries must not change. Bits 18 and
// up are past its end and give SND_CHMAP_UNKNOWN.
unsigned alsaPositionOfMaskBit(unsigned bit) {
    static const unsigned positions[] = {
        SND_CHMAP_FL,  SND_CHMAP_FR,  SND_CHMAP_FC,  SND_CHMAP_LFE, SND_CHMAP_RL,  SND_CHMAP_RR,
        SND_CHMAP_FLC, SND_CHMAP_FRC, SND_CHMAP_RC,  SND_CHMAP_SL,  SND_CHMAP_SR,  SND_CHMAP_TC,
        SND_CHMAP_TFL, SND_CHMAP_TFC, SND_CHMAP_TFR, SND_CHMAP_TRL, SND_CHMAP_TRC, SND_CHMAP_TRR};
    return bit < sizeof positions / sizeof positions[0] ? positions[bit]
                                                        : unsigned(SND_CHMAP_UNKNOWN);
}

// Matches channels by speaker first, then hands the leftovers to free device channels, so the
// result uses each device channel exactly once. Mask 0x3F with six channels and the default order
// FL FR RL RR FC LFE gives 0, 1, 4, 5, 2, 3.
std::vector<std::uint32_t> mapMaskToDevice(std::uint32_t channelMask, std::uint32_t channels,
                                           const std::vector<unsigned>& devicePositions) {
    // One unknown entry or a wrong count rejects the device's whole map; mixing reported and
    // assumed positions could name a speaker twice.
    bool usable = devicePositions.size() == channels &&
                  std::none_of(devicePositions.begin(), devicePositions.end(), [](unsigned p) {
                      return p == SND_CHMAP_UNKNOWN || p == SND_CHMAP_NA;
                  });
    std::vector<unsigned> device = usable ? devicePositions : defaultPositions(channels);

    std::vector<unsigned> wanted;
    // The lowest mask bits name the channels in order. Bits beyond the channel count are ignored,
    // and channels without a bit are padded with unknown: mask 0x3 with four channels gives FL,
    // FR, unknown, unknown.
    for (unsigned bit = 0; bit < 32 && wanted.size() < channels; ++bit)
        if (channelMask & (1u << bit))
            wanted.push_back(alsaPositionOfMaskBit(bit));
    wanted.resize(channels, SND_CHMAP_UNKNOWN);

    const std::uint32_t none = 0xFFFFFFFFu;
    std::vector<std::uint32_t> dest(channels, none);
    std::vector<bool> used(channels, false);
    for (std::uint32_t i = 0; i < channels; ++i) {
        // An unknown speaker must not be paired by position; the second pass places it.
        if (wanted[i] == SND_CHMAP_UNKNOWN)
            continue;
        for (std::uint32_t j = 0; j < channels; ++j)
            if (!used[j] && device[j] == wanted[i]) {
                dest[i] = j;
                used[j] = true;
                break;
            }
    }
    // There are as many free device channels as unplaced ones, so next cannot run past the end.
    // Mask 0x603 (FL FR SL SR) on FL FR RL RR leaves SL and SR unmatched, and they take 2 and 3.
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < channels; ++i) {
        if (dest[i] != none)
            continue;
        while (used[next])
            ++next;
        dest[i] = next;
        used[next] = true;
    }
    return dest;
}

AlsaPcm::~AlsaPcm() { close(); }

// Closes a PCM that is already open before opening the new one, so the object can be reused. If
// configuration fails the new handle is closed again, and write then returns false.
Result AlsaPcm::open(const std::string& pcmName, std::uint32_t channels, std::uint32_t rate,
                     std::uint32_t maxBufferFrames) {
    silenceAlsa();
    close();
    int err = snd_pcm_open(&pcm_, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        pcm_ = nullptr;
        return resultOfOpenError(err);
    }
    channels_ = channels;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    // Covers a refused setting and also a failed allocation; only a committed hardware
    // configuration changes it.
    Result result = kErrBadFormat;
    if (snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_sw_params_malloc(&sw) == 0) {
        // A 25th of a second is 40 ms: 48000 Hz asks for 1920 frames in periods of 480. The lower
        // limits of 16 and 4 keep very low rates from asking for next to nothing.
        snd_pcm_uframes_t buffer = std::max<snd_pcm_uframes_t>(
            16, std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(rate) / 25, maxBufferFrames));
        snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(4, buffer / 4);
        // Each setting narrows what the next may choose, so channels and rate are fixed before the
        // sizes are fitted around them. Resampling is allowed, but the rate must be met exactly.
        // The last call commits the configuration and prepares the PCM.
        if (snd_pcm_hw_params_any(pcm_, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S32_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm_, hw, channels) >= 0 &&
            snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0) >= 0 &&
            snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer) >= 0 &&
            snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr) >= 0 &&
            snd_pcm_hw_params(pcm_, hw) >= 0) {
            // The sizes were only requested as near values, so the ones the device really took are
            // read back.
            snd_pcm_hw_params_get_buffer_size(hw, &buffer);
            snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
            bufferFrames_ = static_cast<std::uint32_t>(buffer);
            periodFrames_ = static_cast<std::uint32_t>(std::max<snd_pcm_uframes_t>(1, period));
            // Start as soon as one period is queued: Play means "sound now".
            if (snd_pcm_sw_params_current(pcm_, sw) >= 0 &&
                snd_pcm_sw_params_set_start_threshold(pcm_, sw, period) >= 0)
                snd_pcm_sw_params(pcm_, sw);
            // Reached even when the software parameters are refused: playback still works then,
            // only with ALSA's own start threshold.
            result = kOk;
        }
    }
    // The second allocation is not attempted when the first fails, so each pointer is tested by
    // itself.
    if (hw)
        snd_pcm_hw_params_free(hw);
    if (sw)
        snd_pcm_sw_params_free(sw);
    if (result != kOk) {
        close();
        return result;
    }
    // Positions of a previously opened device must not survive when this one reports no map or one
    // with another channel count.
    positions_.clear();
    if (snd_pcm_chmap_t* map = snd_pcm_get_chmap(pcm_)) {
        if (map->channels == channels)
            positions_.assign(map->pos, map->pos + map->channels);
        // The map is allocated by ALSA and owned by the caller.
        std::free(map);
    }
    return kOk;
}

// May be called repeatedly, as open and the destructor rely on. Sizes and positions keep their
// last values; only the handle is reset.
void AlsaPcm::close() noexcept {
    if (pcm_)
        snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

// Loops until ALSA has accepted all frames, since one call may take only part of them. A count of
// 0 succeeds at once on an open PCM.
bool AlsaPcm::write(const std::int32_t* frames, std::uint32_t count) {
    if (!pcm_)
        return false;
    while (count > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
        // Nothing was accepted, so it waits up to 100 ms for room instead of spinning.
        if (n == -EAGAIN || n == 0) {
            snd_pcm_wait(pcm_, 100);
            continue;
        }
        if (n < 0) {
            // Underrun or suspend: recover and carry on, as a looping buffer
            // simply keeps playing.
            if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
                return false;
            // The pointer and count have not moved, so the frames that failed are offered again.
            continue;
        }
        // ALSA counts frames while the pointer steps over samples: 480 stereo frames advance it by
        // 960.
        frames += std::size_t(n) * channels_;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

// ALSA can report an error or a negative delay around an underrun; both become 0, so the
// conversion to unsigned cannot wrap.
std::uint32_t AlsaPcm::delayFrames() {
    snd_pcm_sframes_t d = 0;
    if (!pcm_ || snd_pcm_delay(pcm_, &d) < 0 || d < 0)
        return 0;
    return static_cast<std::uint32_t>(d);
}

// False while fewer frames are queued than the start threshold, and also after an underrun.
bool AlsaPcm::running() { return pcm_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING; }

void AlsaPcm::drop() noexcept {
    if (!pcm_)
        return;
    snd_pcm_drop(pcm_);
    // Dropping leaves the PCM stopped and unable to take frames; preparing it lets the next write
    // succeed.
    snd_pcm_prepare(pcm_);
}

}  // namespace platform::dsound
