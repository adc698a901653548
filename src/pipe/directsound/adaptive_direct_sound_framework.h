#pragma once
// The DirectSound framework: lists the DirectSound playback devices, once and
// lazily, as AdaptiveDirectSoundDevice objects. At most one instance lives in
// a process at a time.
//
// Threads: getDeviceCount and getDevice may be called from any thread; the
// list mutex serialises them (and the enumeration). Frameworks are created and
// destroyed from one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "pipe/framework.h"
#include "platform/dsound/sound_device.h"
#include "slib/log.h"
#include "slib/mutex.h"

namespace audiopipe::directsound {

class AdaptiveDirectSoundFramework : public Framework {
public:
    // log: not owned, kept. Throws DirectSoundException "The AdaptiveDirectSound
    // framework may only be instantiated once." while another instance lives.
    explicit AdaptiveDirectSoundFramework(slib::Log* log);
    // Devices still shared by callers live on until their last owner lets go.
    ~AdaptiveDirectSoundFramework() override;

    bool getReservedFlag() override;
    // "DirectSound": stored layouts carry it, layout autoselection looks for it.
    std::string getIdentifier() override;
    std::string getName() override;
    // Enumerates on the first successful call. A failed enumeration throws
    // DirectSoundException "Failed to enumerate DirectSound devices." and
    // leaves the list as it was, so the next call enumerates afresh.
    std::int32_t getDeviceCount() override;
    // Device i, 0 to getDeviceCount() - 1 (slib::BadParameterException
    // otherwise); does not enumerate.
    DevicePtr getDevice(std::int32_t i) override;

    // The speaker setting of the default playback device as a standard format
    // (0-9; the geometry bytes are ignored; direct-out and unknown settings
    // give 0). Uses a device object of its own and takes no lock. A failing
    // device call throws its DirectSoundException.
    static std::int32_t getSpeakerConfig();

    // Changes the speaker setting of the default playback device to the one of
    // standard format `format` (1-9) and returns once the device reports it.
    // Holds the list mutex throughout and first drops the device list, so the
    // next getDeviceCount enumerates devices that describe the new setting
    // (pointers held elsewhere stay valid). Throws:
    //   slib::IntegrityFailureException for format 0 (or outside 0..9), the
    //     list already dropped;
    //   LayoutDeniedException when the device reports another setting after
    //     an accepted change;
    //   DirectSoundException of a failing device call.
    void setSpeakerConfig(std::int32_t format);

    // The text of the LayoutDeniedException of setSpeakerConfig.
    static const char* const kLayoutDeniedMessage;

protected:
    // The device enumeration (DirectSoundEnumerate); a seam for tests.
    virtual platform::dsound::Result enumerate(platform::dsound::EnumerateCallback callback,
                                               void* context);

private:
    struct Enumeration;
    static bool onDevice(const platform::dsound::DeviceGuid* guid, const char* description,
                         const char* module, void* context);

    slib::Mutex listMutex;
    slib::Log* const log;
    bool enumerated = false;
    std::vector<DevicePtr> devices;
    slib::Mutex appendMutex;
    std::int32_t nextIndex = 0;
};

}  // namespace audiopipe::directsound
