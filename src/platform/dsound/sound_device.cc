/*
 * Lists the sound devices, opens one and creates its buffers, choosing the back end by the kind of
 * the device table entry. The table is loaded afresh for each enumeration, creation or primary
 * channel query, and its first entry serves as the primary device. A device goes through open(),
 * which fills its caps, then setCooperativeLevel(), without which createSoundBuffer() refuses. The
 * format check there relies on the rates open() stored. Public calls consult failure injection
 * first and turn exceptions into result codes, while reasons for failures are noted separately for
 * messages.
 */
#include "platform/dsound/sound_device.h"

#include <bit>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dsound/alsa_sound_buffer.h"
#include "platform/dsound/alsa_support.h"
#include "platform/dsound/failure_injection.h"
#include "platform/dsound/speaker_setting.h"
#include "platform/dsound/system_error.h"
#include "platform/dsound/timed_sound_buffer.h"

namespace platform::dsound {

namespace {

// One text per thread, so a caller reads the outcome of its own last table load and not that of
// another thread.
thread_local std::string t_tableError;

// Both a reported error and a thrown standard exception end up as text in t_tableError, and a
// successful load clears it. An exception of another type passes through to the caller's own
// handler.
bool loadTable(std::vector<DeviceEntry>& entries) {
    std::string error;
    try {
        if (loadDeviceTable(entries, error)) {
            t_tableError.clear();
            return true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    t_tableError = error;
    noteFailureReason(kErrGeneric, error);
    return false;
}

// " (<the system's reason>)" for the last device or file failure, or "".
std::string systemReason() {
    const std::string why = systemErrorText();
    return why.empty() ? std::string() : " (" + why + ")";
}

// Notes why ALSA refused to open a PCM; never throws.
void noteAlsaOpenFailure(Result r, const std::string& pcm) noexcept {
    try {
        noteFailureReason(r, "ALSA cannot open PCM '" + pcm + "'" + systemReason());
    } catch (...) {
    }
}

// Measures the card and remembers the result per PCM name. A count of 6 is kept as it is, while 32
// is above 8 and becomes 2. If the query fails, the remembered count is returned, or 2 when this
// PCM was not measured before.
std::uint32_t channelsOfCard(const std::string& pcm) {
    // A card that this process is playing on may refuse a second opening; the
    // count measured before then still holds.
    static std::mutex mutex;
    // The map is not destroyed at exit, so a late call still finds it intact.
    static std::map<std::string, std::uint32_t>* measured =
        new std::map<std::string, std::uint32_t>;
    AlsaCaps caps;
    if (queryAlsaCaps(pcm, caps) != kOk || caps.maxChannels == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = measured->find(pcm);
        return it != measured->end() ? it->second : 2;
    }
    // A converting plugin takes any count; it stands in front of a stereo card.
    std::uint32_t channels = caps.maxChannels > 8 ? 2 : caps.maxChannels;
    // Taken only now, so that the query of the card does not hold up other threads.
    std::lock_guard<std::mutex> lock(mutex);
    (*measured)[pcm] = channels;
    return channels;
}

}  // namespace

// The address serves as a non-null handle that stays the same for the whole process; the value
// behind it has no meaning.
WindowHandle desktopWindow() noexcept {
    static const int desktop = 0;
    return &desktop;
}

std::string deviceTableError() { return t_tableError; }

Result enumerateDevices(EnumerateCallback callback, void* context) noexcept {
    if (Result r = takeInjectedResult(Call::Enumerate); r != kOk)
        return r;
    if (!callback)
        return kErrInvalidParam;
    try {
        std::vector<DeviceEntry> entries;
        if (!loadTable(entries))
            return kErrGeneric;
        // An empty table is a success without a single callback, so the caller has to notice that
        // nothing was listed.
        if (entries.empty())
            return kOk;
        // The primary device comes first, with a null guid and the module name of the first entry.
        // That entry is then listed again under its own guid, so two entries give three callbacks
        // unless one returns false, which ends the listing with kOk.
        if (!callback(nullptr, kPrimaryDeviceDescription, moduleNameOf(entries[0].kind), context))
            return kOk;
        for (const DeviceEntry& e : entries) {
            DeviceGuid guid = deviceGuidOf(e);
            if (!callback(&guid, e.description.c_str(), moduleNameOf(e.kind), context))
                break;
        }
        return kOk;
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (...) {
        return kErrGeneric;
    }
}

// Asks the table first and the card only when an ALSA entry leaves its count at 0. Other cases, a
// failed load or an exception included, give stereo.
std::uint32_t primaryDeviceChannels() noexcept {
    try {
        std::vector<DeviceEntry> entries;
        if (!loadTable(entries) || entries.empty())
            return 2;
        const DeviceEntry& primary = entries[0];
        if (primary.channels != 0)
            return primary.channels;
        if (primary.kind == BackendKind::Alsa)
            return channelsOfCard(primary.target);
    } catch (...) {
    }
    return 2;
}

SoundDevice::SoundDevice(DeviceEntry entry) : entry_(std::move(entry)) {}

SoundDevice::~SoundDevice() = default;

// Starts from fresh caps, then takes the rate range from the card for ALSA and from the table
// entry for the other kinds. A failed query returns before cardChannels_ is set.
Result SoundDevice::open() {
    caps_ = DeviceCaps{};
    if (entry_.kind == BackendKind::Alsa) {
        AlsaCaps card;
        if (Result r = queryAlsaCaps(entry_.target, card); r != kOk) {
            noteAlsaOpenFailure(r, entry_.target);
            return r;
        }
        caps_.minSecondaryRate = card.minRate;
        caps_.maxSecondaryRate = card.maxRate;
        if (card.continuousRate)
            caps_.flags |= kCapsContinuousRate;
        cardChannels_ = card.maxChannels;
    } else {
        caps_.minSecondaryRate = entry_.minRate;
        caps_.maxSecondaryRate = entry_.maxRate;
        if (entry_.continuousRate)
            caps_.flags |= kCapsContinuousRate;
    }
    if (entry_.emulated)
        caps_.flags |= kCapsEmulatedDriver;
    return kOk;
}

// Builds the device from an entry already chosen, without consulting injection. The output is null
// until open() has succeeded, so a caller does not receive a half-opened device.
Result createDeviceFromEntry(const DeviceEntry& entry, SoundDevice** device) noexcept {
    if (!device)
        return kErrInvalidParam;
    *device = nullptr;
    SoundDevice* d = nullptr;
    try {
        d = new SoundDevice(entry);
    } catch (...) {
        return kErrOutOfMemory;
    }
    Result r;
    try {
        r = d->open();
    } catch (...) {
        r = kErrOutOfMemory;
    }
    if (r != kOk) {
        // Gives the reference back through the normal path instead of deleting directly.
        d->release();
        return r;
    }
    *device = d;
    return kOk;
}

Result createDevice(const DeviceGuid* guid, SoundDevice** device, const void* outer) noexcept {
    if (Result r = takeInjectedResult(Call::CreateDevice); r != kOk)
        return r;
    if (!device)
        return kErrInvalidParam;
    *device = nullptr;
    if (outer)
        return kErrNoAggregation;
    try {
        std::vector<DeviceEntry> entries;
        if (!loadTable(entries))
            return kErrGeneric;
        // A null guid matches the first entry. The first match decides the result: if it cannot be
        // opened, its error is returned and later entries are not tried.
        for (const DeviceEntry& e : entries)
            if (!guid || deviceGuidOf(e) == *guid)
                return createDeviceFromEntry(e, device);
        noteFailureReason(kErrNoDriver, guid ? "the device table has no such device any more"
                                             : "the device table lists no device");
        return kErrNoDriver;
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (...) {
        return kErrGeneric;
    }
}

std::uint32_t SoundDevice::addRef() noexcept {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The release half publishes this thread's writes and the acquire half lets the thread that
// deletes see those of the others. Buffers hold references too, so the device can outlive the
// caller's last one.
std::uint32_t SoundDevice::release() noexcept {
    std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

Result SoundDevice::setCooperativeLevel(WindowHandle window, std::uint32_t level) noexcept {
    if (Result r = takeInjectedResult(Call::SetCooperativeLevel); r != kOk)
        return r;
    // The window is only tested for null and is not kept. Any level inside the range satisfies
    // createSoundBuffer(), which just tests for a non-zero value.
    if (!window || level < kLevelNormal || level > kLevelWritePrimary)
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = level;
    return kOk;
}

Result SoundDevice::getCaps(DeviceCaps* caps) noexcept {
    if (Result r = takeInjectedResult(Call::GetCaps); r != kOk)
        return r;
    // The caller must fill in size beforehand; a different size means it was built with another
    // structure layout, and copying could overrun it.
    if (!caps || caps->size != sizeof(DeviceCaps))
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    *caps = caps_;
    return kOk;
}

// A stored setting wins; without one, the answer is derived from the primary device's channel
// count, whichever device this object stands for. The error text of a failed read is dropped
// because the fallback still gives an answer.
Result SoundDevice::getSpeakerConfig(std::uint32_t* setting) noexcept {
    if (Result r = takeInjectedResult(Call::GetSpeakerConfig); r != kOk)
        return r;
    if (!setting)
        return kErrInvalidParam;
    try {
        std::uint32_t stored = 0;
        std::string error;
        if (readStoredSpeakerSetting(stored, error)) {
            *setting = stored;
            return kOk;
        }
        *setting = speakerSettingForChannels(primaryDeviceChannels());
        return kOk;
    } catch (...) {
        return kErrOutOfMemory;
    }
}

Result SoundDevice::setSpeakerConfig(std::uint32_t setting) noexcept {
    if (Result r = takeInjectedResult(Call::SetSpeakerConfig); r != kOk)
        return r;
    // Only the configuration part of the setting is compared. The check comes before the
    // fixedSpeakers exit, so an invalid value is refused even by a device that ignores valid ones.
    if (speakerConfigOf(setting) > kSpeakerFivePointOneSurround)
        return kErrInvalidParam;
    if (entry_.fixedSpeakers)
        return kOk;
    try {
        std::string error;
        return storeSpeakerSetting(setting, error) ? kOk : kErrGeneric;
    } catch (...) {
        return kErrOutOfMemory;
    }
}

// Checks run from the cheapest to those with side effects: arguments, cooperative level, format,
// size, then memory and the back end. Once the arguments are accepted, the output is null on every
// failure.
Result SoundDevice::createSoundBuffer(const BufferDesc* desc, SoundBuffer** buffer,
                                      const void* outer) noexcept {
    if (Result r = takeInjectedResult(Call::CreateSoundBuffer); r != kOk)
        return r;
    if (!desc || !buffer || desc->size != sizeof(BufferDesc))
        return kErrInvalidParam;
    *buffer = nullptr;
    if (outer)
        return kErrNoAggregation;
    {
        // The lock covers just the read of level_, so opening a file or a PCM below does not block
        // other calls on the device.
        std::lock_guard<std::mutex> lock(mutex_);
        if (level_ == 0)
            return kErrPrioLevelNeeded;
    }
    if (desc->flags & kBufferPrimary)
        return kErrInvalidParam;
    const WaveFormatExtensible* f = desc->format;
    if (!f)
        return kErrInvalidParam;
    // The redundant fields must agree with each other. Stereo at 48000 Hz needs blockAlign 4 * 2 =
    // 8 and avgBytesPerSec 48000 * 8 = 384000. The product is taken in 64 bits so that a large
    // rate cannot wrap round to a matching value.
    if (f->formatTag != kWaveFormatExtensible || f->extraBytes < kExtensibleExtraBytes ||
        !(f->subFormat == kSubtypePcm) || f->bitsPerSample != 32 || f->validBitsPerSample != 32 ||
        f->channels < 1 || f->channels > 32 || f->blockAlign != 4u * f->channels ||
        f->samplesPerSec < caps_.minSecondaryRate || f->samplesPerSec > caps_.maxSecondaryRate ||
        f->avgBytesPerSec != std::uint64_t(f->samplesPerSec) * f->blockAlign)
        return kErrBadFormat;
    // SoundBuffer counts in whole frames and does not check this itself: a stereo ring of 1004
    // bytes would leave 4 bytes over.
    if (desc->bufferBytes < kBufferBytesMin || desc->bufferBytes > kBufferBytesMax ||
        desc->bufferBytes % f->blockAlign != 0)
        return kErrInvalidParam;

    // The trailing parentheses zero the ring, so frames not yet written play as silence.
    std::unique_ptr<std::uint8_t[]> ring(new (std::nothrow) std::uint8_t[desc->bufferBytes]());
    if (!ring)
        return kErrOutOfMemory;
    // Tells the handler below whether this call holds the capture claim; clearing it
    // unconditionally could release a claim belonging to another buffer.
    bool claimedCapture = false;
    try {
        switch (entry_.kind) {
        case BackendKind::Null:
            *buffer = new TimedSoundBuffer(*f, desc->bufferBytes, std::move(ring), this,
                                           entry_.clock, nullptr);
            return kOk;
        case BackendKind::Wav: {
            // One capture file, so one buffer at a time; the buffer hands the
            // claim back when it is freed.
            if (captureBusy_.exchange(true))
                return kErrAllocated;
            claimedCapture = true;
            auto writer = std::make_unique<WavWriter>();
            // Cleared so that a value of 0 after a failure means no system reason is known, and
            // the message leaves it out.
            errno = 0;
            // Every restart of the output reopens the device; within one
            // process the capture file keeps what it already holds.
            if (!writer->openContinuing(entry_.target, *f)) {
                const int error = errno;
                noteSystemError(error);
                // The file's own errno, not one another thread noted since.
                noteFailureReason(kErrNoDriver,
                                  "the file '" + entry_.target + "' cannot be created" +
                                      (error != 0 ? " (" + systemErrorText(error) + ")" : ""));
                // This path returns without throwing, so the handler does not run and the claim
                // has to be handed back here.
                captureBusy_.store(false);
                return kErrNoDriver;
            }
            *buffer = new TimedSoundBuffer(*f, desc->bufferBytes, std::move(ring), this,
                                           entry_.clock, std::move(writer));
            return kOk;
        }
        case BackendKind::Alsa: {
            // The object exists before its PCM is opened, so a failed open is undone with
            // release(), which also drops the buffer's reference on this device. The failure is
            // noted first, before the clean-up can replace the system's reason.
            auto* b = new AlsaSoundBuffer(*f, desc->bufferBytes, std::move(ring), this);
            if (Result r = b->openPcm(entry_.target); r != kOk) {
                noteAlsaOpenFailure(r, entry_.target);
                b->release();
                return r;
            }
            *buffer = b;
            return kOk;
        }
        }
    } catch (...) {
        if (claimedCapture)
            captureBusy_.store(false);
        return kErrOutOfMemory;
    }
    // Reached only when the entry's kind is none of the three cases.
    return kErrNoDriver;
}

}  // namespace platform::dsound
