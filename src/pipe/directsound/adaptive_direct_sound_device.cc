/*
 * Describes a DirectSound output device and opens playback pipes on it. The device object is
 * created on first need: queries that depend on it call initialise(), which reads the capabilities
 * and speaker configuration and keeps them for later calls. A failure is permanent, and those
 * queries then throw. Each pipe is given the same device object and the stored channel data.
 */
#include "pipe/directsound/adaptive_direct_sound_device.h"

#include <cmath>

#include "pipe/directsound/adaptive_direct_sound_pipe.h"
#include "pipe/directsound/application_window.h"
#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/directsound/speaker_mapping.h"
#include "slib/exceptions.h"

namespace audiopipe::directsound {

namespace ds = platform::dsound;

AdaptiveDirectSoundDevice::AdaptiveDirectSoundDevice(std::int32_t index,
                                                     std::optional<ds::DeviceGuid> guid,
                                                     const std::string& description,
                                                     const std::string& module)
    : Device(description, index), guid(guid), module(module) {}

AdaptiveDirectSoundDevice::~AdaptiveDirectSoundDevice() {
    // Null unless initialise() succeeded, so a device that was never queried has nothing to
    // release.
    if (device)
        device->release();  // the count left is not an error
}

// Results are gathered in locals and copied to the fields only after every call has succeeded, so
// a failure leaves no half-filled description.
void AdaptiveDirectSoundDevice::initialise() {
    if (failed)
        throw DirectSoundException("An earlier attempt to initialise this device failed.");
    if (initialised)
        return;
    ds::SoundDevice* created = nullptr;
    try {
        // An absent guid is passed as null, which DirectSound takes as the default device.
        checkDirectSoundResult(ds::createDevice(guid ? &*guid : nullptr, &created));
        checkDirectSoundResult(
            created->setCooperativeLevel(findApplicationWindow(), ds::kLevelPriority));
        ds::DeviceCaps readCaps;
        // DirectSound reads the size field to check the structure, so it must be set before the
        // call.
        readCaps.size = sizeof(ds::DeviceCaps);
        checkDirectSoundResult(created->getCaps(&readCaps));
        std::uint32_t config = 0;
        checkDirectSoundResult(created->getSpeakerConfig(&config));
        SpeakerMapping mapping = mapSpeakerConfig(config);

        caps = readCaps;
        speakerConfig = config;
        channelNames = std::move(mapping.channelNames);
        standardFormat = mapping.standardFormat;
        channelMask = mapping.channelMask;
        device = created;
        initialised = true;
    } catch (...) {
        // A device object that was created before a later step failed is not
        // kept: the device never retries, so nothing would ever release it.
        if (created)
            created->release();
        failed = true;
        throw;
    }
}

bool AdaptiveDirectSoundDevice::isEmulated() {
    initialise();
    return (caps.flags & ds::kCapsEmulatedDriver) != 0;
}

std::int32_t AdaptiveDirectSoundDevice::getPlaybackChannelCount() {
    initialise();
    return static_cast<std::int32_t>(channelNames.size());
}

std::string AdaptiveDirectSoundDevice::getPlaybackChannelName(std::int32_t i) {
    initialise();
    if (i < 0 || static_cast<std::size_t>(i) >= channelNames.size())
        throw slib::BadParameterException("Playback channel position " + std::to_string(i) +
                                          " is out of range for device '" + getIdentifier() + "'.");
    return channelNames[static_cast<std::size_t>(i)];
}

slib::StandardFormat AdaptiveDirectSoundDevice::getStandardFormat() {
    initialise();
    return standardFormat;
}

// Answers without initialise(), so it works even on a device that failed to initialise.
std::int32_t AdaptiveDirectSoundDevice::getRecordingChannelCount() { return 0; }

std::string AdaptiveDirectSoundDevice::getRecordingChannelName(std::int32_t) {
    throw slib::IntegrityFailureException("adaptivedirectsoundpipe", 1151);
}

// With limits of 8000 and 48000, 47999.7 counts as the upper limit and is accepted, 48001 is
// refused, and 44100 passes only if the driver reports continuous rates.
bool AdaptiveDirectSoundDevice::supportsSampleRate(double rate) {
    initialise();
    const double lo = caps.minSecondaryRate, hi = caps.maxSecondaryRate;
    if (rate < lo - 0.5 || rate > hi + 0.5)
        return false;
    if (std::fabs(rate - lo) < 0.5 || std::fabs(rate - hi) < 0.5)
        return true;
    // A NaN rate fails every comparison above and lands here; it is no rate.
    if (std::isnan(rate))
        return false;
    return (caps.flags & ds::kCapsContinuousRate) != 0;
}

Pipe* AdaptiveDirectSoundDevice::openPipe(slib::Log* log, double sampleRate,
                                          std::uint32_t bufferLength, std::uint32_t bufferCount,
                                          const std::vector<bool>& playbackFlags,
                                          const std::vector<bool>&) {
    // Must come first: device is null until then, and arguments are evaluated in no fixed order,
    // so the isEmulated() call below might initialise too late.
    initialise();
    return new AdaptiveDirectSoundPipe(log, getIndex(), getName(), device, channelNames,
                                       standardFormat, channelMask, isEmulated(), bufferLength,
                                       bufferCount, playbackFlags, sampleRate);
}

std::uint32_t AdaptiveDirectSoundDevice::getSpeakerConfig() {
    initialise();
    return speakerConfig;
}

std::uint32_t AdaptiveDirectSoundDevice::getChannelMask() {
    initialise();
    return channelMask;
}

}  // namespace audiopipe::directsound
