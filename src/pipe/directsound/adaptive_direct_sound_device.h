#pragma once
// One DirectSound playback device. It opens its device object lazily, on the
// first operation that needs it, reads the capabilities and the speaker
// setting, and turns the setting into channels (speaker_mapping.h). Its pipes
// are adaptive pipes (adaptive_direct_sound_pipe.h).
//
// A failed initialisation is final: every later operation that needs the
// device throws "An earlier attempt to initialise this device failed.".
//
// Threads: used from one thread at a time; initialisation takes no lock.
// Lifetime: a pipe uses this device's object without a reference of its own,
// so the device must outlive every pipe opened on it.

#include <optional>
#include <string>
#include <vector>

#include "pipe/device.h"
#include "platform/dsound/sound_device.h"
#include "platform/dsound/types.h"

namespace audiopipe::directsound {

class AdaptiveDirectSoundDevice : public Device {
public:
    // guid: none for the primary sound driver. description: as enumeration
    // reports it; it becomes the name. module: kept, not used.
    AdaptiveDirectSoundDevice(std::int32_t index, std::optional<platform::dsound::DeviceGuid> guid,
                              const std::string& description, const std::string& module);
    ~AdaptiveDirectSoundDevice() override;

    bool isEmulated() override;
    std::int32_t getPlaybackChannelCount() override;
    // i must be below the count (slib::BadParameterException otherwise).
    std::string getPlaybackChannelName(std::int32_t i) override;
    slib::StandardFormat getStandardFormat() override;
    std::int32_t getRecordingChannelCount() override;
    // Always an internal error: the device has no recording channels.
    std::string getRecordingChannelName(std::int32_t i) override;

    // True for rates within half a hertz of the smallest or largest secondary
    // rate; between them only when the device plays any rate in its range.
    bool supportsSampleRate(double rate) override;

    // A new AdaptiveDirectSoundPipe; the recording flags are ignored.
    Pipe* openPipe(slib::Log* log, double sampleRate, std::uint32_t bufferLength,
                   std::uint32_t bufferCount, const std::vector<bool>& playbackFlags,
                   const std::vector<bool>& recordingFlags) override;

    // Opens the device object once; throws DirectSoundException.
    void initialise();

    const std::string& getModule() const noexcept { return module; }
    // The speaker setting read at initialisation (low byte the configuration).
    std::uint32_t getSpeakerConfig();
    std::uint32_t getChannelMask();

private:
    const std::optional<platform::dsound::DeviceGuid> guid;
    const std::string module;
    bool initialised = false;
    bool failed = false;
    platform::dsound::SoundDevice* device = nullptr;  // one reference, when initialised
    platform::dsound::DeviceCaps caps{};
    std::uint32_t speakerConfig = 0;
    std::vector<std::string> channelNames;
    slib::StandardFormat standardFormat = slib::standardFormatUnknown;
    std::uint32_t channelMask = 0;
};

}  // namespace audiopipe::directsound
