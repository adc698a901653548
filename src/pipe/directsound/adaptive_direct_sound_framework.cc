#include "pipe/directsound/adaptive_direct_sound_framework.h"

#include <atomic>
#include <optional>

#include "pipe/directsound/adaptive_direct_sound_device.h"
#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/directsound/speaker_mapping.h"
#include "slib/exceptions.h"

namespace audiopipe::directsound {

namespace ds = platform::dsound;

namespace {

// Set while an instance lives. Atomic only so that a test that creates
// frameworks on other threads stays well defined.
std::atomic<bool> g_instanceExists{false};

// A device object of the default playback device for one call, released on
// every way out.
class DefaultDevice {
public:
    DefaultDevice() { checkDirectSoundResult(ds::createDevice(nullptr, &device)); }
    ~DefaultDevice() {
        if (device)
            device->release();
    }
    DefaultDevice(const DefaultDevice&) = delete;
    DefaultDevice& operator=(const DefaultDevice&) = delete;
    ds::SoundDevice* operator->() const noexcept { return device; }

private:
    ds::SoundDevice* device = nullptr;
};

std::uint32_t readSpeakerConfig() {
    DefaultDevice device;
    std::uint32_t config = 0;
    checkDirectSoundResult(device->getSpeakerConfig(&config));
    return config;
}

}  // namespace

const char* const AdaptiveDirectSoundFramework::kLayoutDeniedMessage =
    "It was not possible to change your Windows sound card settings. This might be because your sound card or "
    "sound card driver does not support the selected layout. Another explanation is that you may not have the "
    "necessary permissions. You may be able to change the layout using Control Panel or software supplied with "
    "your sound card.";

// What one enumeration gathers: a fresh list, swapped in only when the whole
// enumeration succeeds, so a retry after a failure never lists a device twice.
struct AdaptiveDirectSoundFramework::Enumeration {
    AdaptiveDirectSoundFramework* framework;
    std::vector<DevicePtr> found;
    bool failed = false;
};

AdaptiveDirectSoundFramework::AdaptiveDirectSoundFramework(slib::Log* log) : log(log) {
    bool expected = false;
    if (!g_instanceExists.compare_exchange_strong(expected, true))
        throw DirectSoundException(
            "The AdaptiveDirectSound framework may only be instantiated once.");
}

AdaptiveDirectSoundFramework::~AdaptiveDirectSoundFramework() {
    devices.clear();
    g_instanceExists.store(false);
}

bool AdaptiveDirectSoundFramework::getReservedFlag() { return true; }

std::string AdaptiveDirectSoundFramework::getIdentifier() { return "DirectSound"; }

std::string AdaptiveDirectSoundFramework::getName() { return "Microsoft DirectSound"; }

ds::Result AdaptiveDirectSoundFramework::enumerate(ds::EnumerateCallback callback, void* context) {
    return ds::enumerateDevices(callback, context);
}

bool AdaptiveDirectSoundFramework::onDevice(const ds::DeviceGuid* guid, const char* description,
                                            const char* module, void* context) {
    auto* e = static_cast<Enumeration*>(context);
    // No exception may cross the device layer's callback: a failure stops the
    // enumeration and fails it.
    try {
        slib::MutexLock lock(e->framework->appendMutex);
        std::optional<ds::DeviceGuid> id;
        if (guid)
            id = *guid;
        DevicePtr device(new AdaptiveDirectSoundDevice(
            e->framework->nextIndex, id, description ? description : "", module ? module : ""));
        e->found.push_back(device);
        ++e->framework->nextIndex;
        return true;
    } catch (...) {
        e->failed = true;
        return false;
    }
}

std::int32_t AdaptiveDirectSoundFramework::getDeviceCount() {
    slib::MutexLock lock(listMutex);
    if (!enumerated) {
        nextIndex = 0;
        Enumeration e{this, {}, false};
        const ds::Result r = enumerate(&AdaptiveDirectSoundFramework::onDevice, &e);
        if (r < 0 || e.failed)
            throw DirectSoundException(
                withFailureCause("Failed to enumerate DirectSound devices.", r));
        devices.swap(e.found);
        enumerated = true;
    }
    return static_cast<std::int32_t>(devices.size());
}

DevicePtr AdaptiveDirectSoundFramework::getDevice(std::int32_t i) {
    slib::MutexLock lock(listMutex);
    if (i < 0 || static_cast<std::size_t>(i) >= devices.size())
        throw slib::BadParameterException("There is no DirectSound device at position " +
                                          std::to_string(i) + ".");
    return devices[static_cast<std::size_t>(i)];
}

std::int32_t AdaptiveDirectSoundFramework::getSpeakerConfig() {
    return mapSpeakerConfig(readSpeakerConfig()).standardFormat;
}

void AdaptiveDirectSoundFramework::setSpeakerConfig(std::int32_t format) {
    slib::MutexLock lock(listMutex);
    // Devices describe the setting they were made under: the next count
    // enumerates afresh.
    devices.clear();
    enumerated = false;
    const std::uint32_t config = speakerConfigForStandardFormat(format);
    if (config == 0)
        throw slib::IntegrityFailureException("..\\src\\pipe\\adaptivedirectsoundpipe", 1286);
    {
        DefaultDevice device;
        checkDirectSoundResult(device->setSpeakerConfig(config));
    }
    // A driver may accept the change and keep its old setting: only what it
    // reports afterwards counts.
    if ((readSpeakerConfig() & 0xFF) != config)
        throw LayoutDeniedException(kLayoutDeniedMessage);
}

}  // namespace audiopipe::directsound
