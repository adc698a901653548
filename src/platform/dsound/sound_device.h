#pragma once
// The DirectSound-shaped device layer: enumeration, device objects with their
// cooperative level, capabilities and speaker setting, and the creation of
// looping secondary buffers (sound_buffer.h).
//
// Devices come from the device table (device_table.h): the first is the
// primary device, which enumeration reports with no identity (null guid)
// before the others. Each device plays through its back end: the sound card
// through ALSA, a WAV capture file, or nothing (null). Failures come back as
// result codes (result.h); nothing here throws. Every call may be injected
// with a failure (failure_injection.h).
//
// Threads: every call may come from any thread; a device object serialises
// its calls with its own lock.
//
// How DirectSound's calls map onto this layer:
//   DirectSoundEnumerate            enumerateDevices
//   DirectSoundCreate8              createDevice (null guid: primary device)
//   IDirectSound8::SetCooperativeLevel / GetCaps / GetSpeakerConfig /
//     SetSpeakerConfig / CreateSoundBuffer / Release
//                                   the SoundDevice members of the same names
//   IDirectSoundBuffer::GetCurrentPosition / Lock / Unlock / Play / Stop /
//     Release                       the SoundBuffer members (sound_buffer.h)
//   GetDesktopWindow                desktopWindow (types.h)
//   Sleep (in a writer's wait)      waitMilliseconds (clock.h): on the
//                                   virtual clock the cursors move only there

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/dsound/device_table.h"
#include "platform/dsound/result.h"
#include "platform/dsound/sound_buffer.h"
#include "platform/dsound/types.h"

namespace platform::dsound {

// Called once per device: guid null for the primary device; description and
// module are valid during the call only. Return true to go on.
using EnumerateCallback = bool (*)(const DeviceGuid* guid, const char* description,
                                   const char* module, void* context);

// Description under which enumeration reports the primary device. It names
// the role, not the device, so a configuration that chose the primary device
// keeps it when the user's primary device changes.
inline constexpr const char* kPrimaryDeviceDescription = "Primary Sound Driver";

// Reports the primary device (null guid, kPrimaryDeviceDescription, the first
// table entry's module) and then every table entry, the primary's own entry
// included, each with its guid and description, in table order: the same
// order and texts on every run while the table stays the same. Opens no device. kErrGeneric when the stored table cannot be
// read or parsed (deviceTableError() says why); an empty table reports
// nothing and succeeds.
Result enumerateDevices(EnumerateCallback callback, void* context) noexcept;

// The message of the last table failure seen by this thread, else empty.
std::string deviceTableError();

class SoundDevice {
public:
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Reference counting; release() of the last reference frees the object.
    // Buffers hold a reference of their own.
    std::uint32_t addRef() noexcept;
    std::uint32_t release() noexcept;

    // window: any non-null handle (see desktopWindow()); level kLevelNormal to
    // kLevelWritePrimary. kErrInvalidParam otherwise.
    Result setCooperativeLevel(WindowHandle window, std::uint32_t level) noexcept;

    // caps->size must be sizeof(DeviceCaps). Fills flags (kCapsContinuousRate,
    // kCapsEmulatedDriver) and the secondary-buffer rate range in Hz.
    Result getCaps(DeviceCaps* caps) noexcept;

    // The speaker setting: the stored one when there is a valid one, else the
    // one that fits the primary device's channel count.
    Result getSpeakerConfig(std::uint32_t* setting) noexcept;

    // Stores the setting (low byte 0-9, else kErrInvalidParam); kErrGeneric
    // when it cannot be stored. A device marked speakers=fixed reports success
    // and keeps the old setting.
    Result setSpeakerConfig(std::uint32_t setting) noexcept;

    // Creates a looping secondary buffer. Requires a cooperative level
    // (kErrPrioLevelNeeded). desc->size must be sizeof(BufferDesc), flags
    // without kBufferPrimary, bufferBytes from kBufferBytesMin to
    // kBufferBytesMax and a multiple of the frame size (kErrInvalidParam).
    // The format must be WAVE_FORMAT_EXTENSIBLE, 32-bit integer PCM (32 valid
    // bits), 1-32 channels with blockAlign = 4 x channels, avgBytesPerSec =
    // rate x blockAlign and a rate in the device's range (kErrBadFormat). The
    // channels take the positions of the mask's lowest set bits in order; mask
    // bits beyond the channel count are ignored (the surround speaker setting
    // names four positions for a two-channel stream). The ring starts
    // silent. kErrNoAggregation when outer is not null, kErrOutOfMemory,
    // kErrAllocated when the device is in use (a capture device plays one
    // buffer at a time; a busy card), kErrNoDriver when the device cannot be
    // opened or its capture file cannot be created.
    Result createSoundBuffer(const BufferDesc* desc, SoundBuffer** buffer,
                             const void* outer = nullptr) noexcept;

    const DeviceEntry& entry() const { return entry_; }

private:
    friend Result createDevice(const DeviceGuid*, SoundDevice**, const void*) noexcept;
    friend Result createDeviceFromEntry(const DeviceEntry&, SoundDevice**) noexcept;
    friend class TimedSoundBuffer;
    explicit SoundDevice(DeviceEntry entry);
    ~SoundDevice();
    Result open();  // reads the device's capabilities

    const DeviceEntry entry_;
    std::atomic<std::uint32_t> refs_{1};
    std::mutex mutex_;
    std::uint32_t level_ = 0;  // cooperative level; 0 = not set
    DeviceCaps caps_{};
    std::uint32_t cardChannels_ = 0;        // ALSA: the card's channel count
    std::atomic<bool> captureBusy_{false};  // a capture buffer exists
};

// Opens the device with that guid (null: the primary device). kErrNoDriver
// when no table entry has it or the device cannot be opened, kErrAllocated
// when the card is busy, kErrGeneric when the table is bad,
// kErrNoAggregation when outer is not null.
Result createDevice(const DeviceGuid* guid, SoundDevice** device,
                    const void* outer = nullptr) noexcept;

// Opens a device described directly (the probe tool, tests).
Result createDeviceFromEntry(const DeviceEntry& entry, SoundDevice** device) noexcept;

// The channel count of the primary device: its table entry's, else the card's
// (ALSA), else 2. Opens the card briefly to ask.
std::uint32_t primaryDeviceChannels() noexcept;

}  // namespace platform::dsound
