// ALC device functions, error and string and integer queries, and the
// capture functions, which only refuse.
//
// Handles are compared with the device record and its context before they
// are used; a stale or foreign handle is refused and never followed.

#include <new>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/lookup_tables.h"
#include "slib/exceptions.h"
#include "slib/version.h"
#include "vell3core/config/config_store.h"

using namespace quorl;

namespace {

// Given for ALC_DEVICE_SPECIFIER with any non-null device pointer; the pointer is not compared
// with the device handle there.
constexpr const char* kProductName = "Quenvaris";
// A list of no names: two NULs.
constexpr const char kEmptyNameList[2] = {'\0', '\0'};

// These constants feed both the single queries and the ALC_ALL_ATTRIBUTES list in
// alcGetIntegerv(), so the two ways of asking give the same answer.
constexpr ALCint kMajorVersion = 1;
constexpr ALCint kMinorVersion = 1;
constexpr ALCint kEfxMajorVersion = 1;
constexpr ALCint kEfxMinorVersion = 1;
constexpr ALCint kMaxAuxiliarySends = 4;
constexpr ALCint kMonoSources = 255;
constexpr ALCint kStereoSources = 10;
// The length of the full ALC_ALL_ATTRIBUTES answer: 11 pairs of 2 values plus the closing 0 make
// 23. It has to change together with the `pairs` table in alcGetIntegerv().
constexpr ALCint kAttributesSize = 23;
constexpr ALCint kDefaultRefresh = 25;

// The cast cuts toward zero, so adding 0.5 first rounds to the nearest integer: 47999.6 becomes
// 48000.1 and then 48000. This holds for values of zero and above only.
ALCint roundedRate(double value) { return static_cast<ALCint>(value + 0.5); }

// The device's rate, refresh and filter order: its context's, or the
// configured ones when it has none.
struct DeviceFormat {
    ALCint frequency;
    ALCint refresh;
    ALCint filterOrder;
};

// Reads the device's context pointer and follows it, so the caller holds the API mutex.
DeviceFormat currentDeviceFormat() {
    Context* context = theDevice().context;
    if (context != nullptr)
        return {roundedRate(context->getFrequency()), roundedRate(context->getRefresh()),
                context->getFilterOrder()};
    int filterOrder;
    {
        // The inner scope lets the configuration mutex go before configuredSampleRate() below,
        // which locks that mutex itself.
        slib::MutexLock lock(configurationMutex());
        ensureConfigurationLoaded();
        // Only 1 or 2 can come out: a configured 2 stays, and everything else, such as 0 or 3,
        // becomes 1.
        filterOrder = activeConfiguration().Engine.DefaultFilterOrder == 2 ? 2 : 1;
    }
    return {configuredSampleRate(), kDefaultRefresh, filterOrder};
}

// Takes the API mutex on the way, so callers hold no lock. Building the report copies the text
// into a std::string, which can throw std::bad_alloc before anything is logged or recorded.
void refuseCapture(const char* message, ALCenum code) {
    setAlcErrorWithMessageLocked({message, code});
}

}  // namespace

// The requested name is ignored, null included. Nothing is opened or counted: repeated calls
// return the same pointer.
QV_AL_API ALCdevice* alcOpenDevice(const ALCchar*) { return deviceHandle(); }

// Success changes nothing, since the device record lives as long as the process. A device that
// still has a context is refused with the same error as a wrong handle, so the context has to go
// first.
QV_AL_API ALCboolean alcCloseDevice(ALCdevice* device) {
    return guardAlcCall(static_cast<ALCboolean>(ALC_FALSE), [&]() -> ALCboolean {
        slib::MutexLock api(apiMutex());
        if (!isDeviceHandle(device) || theDevice().context != nullptr) {
            setAlcErrorWithMessage({"Invalid device in alcCloseDevice().", ALC_INVALID_DEVICE});
            return ALC_FALSE;
        }
        return ALC_TRUE;
    });
}

// The device argument is ignored because the process has one ALC cell. Reading clears it, so a
// second call in a row returns 0 unless another call failed in between.
QV_AL_API ALCenum alcGetError(ALCdevice*) {
    slib::MutexLock api(apiMutex());
    return takeAlcError();
}

// An unknown param and an escaped exception both return null, but they leave different codes:
// ALC_INVALID_ENUM and ALC_INVALID_VALUE.
QV_AL_API const ALCchar* alcGetString(ALCdevice* device, ALCenum param) {
    return guardAlcCall(static_cast<const ALCchar*>(nullptr), [&]() -> const ALCchar* {
        slib::MutexLock api(apiMutex());
        switch (param) {
        case ALC_NO_ERROR:
            return "No error.";
        case ALC_INVALID_DEVICE:
            return "Invalid device.";
        case ALC_INVALID_CONTEXT:
            return "Invalid context.";
        case ALC_INVALID_ENUM:
            return "Invalid enum.";
        case ALC_INVALID_VALUE:
            return "Invalid value.";
        case ALC_OUT_OF_MEMORY:
            return "Out of memory.";
        case ALC_DEVICE_SPECIFIER:
            // A null device asks which devices exist and gets the list; a non-null one asks for
            // its own name.
            return device != nullptr ? kProductName : getDeviceSpecifierList();
        case ALC_DEFAULT_DEVICE_SPECIFIER:
        case ALC_ALL_DEVICES_SPECIFIER:
        case ALC_DEFAULT_ALL_DEVICES_SPECIFIER:
            return getDeviceSpecifierList();
        case ALC_CAPTURE_DEVICE_SPECIFIER:
        case ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER:
            // Works for both ways of reading: as a plain string it is empty, and as a list of
            // NUL-terminated names it ends at once.
            return kEmptyNameList;
        case ALC_EXTENSIONS:
            return alcExtensionText();
        default:
            setAlcErrorWithMessage({"Unknown param in alcGetString().", ALC_INVALID_ENUM});
            return nullptr;
        }
    });
}

// A refused call leaves `data` untouched. The null check comes first, so a null array is reported
// even when the param is unknown too.
QV_AL_API void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* data) {
    guardAlcCall([&] {
        slib::MutexLock api(apiMutex());
        if (data == nullptr) {
            setAlcErrorWithMessage({"Invalid data array in alcGetIntegerv().", ALC_INVALID_VALUE});
            return;
        }
        const AlcErrorReport badSize{"Invalid data size in alcGetIntegerv().", ALC_INVALID_VALUE};
        const AlcErrorReport badDevice{"Invalid device in alcGetIntegerv().", ALC_INVALID_DEVICE};
        switch (param) {
        // These answers are constants, so the device is not looked at and may be null.
        case ALC_MAJOR_VERSION:
        case ALC_MINOR_VERSION:
        case ALC_ATTRIBUTES_SIZE:
        case ALC_EFX_MAJOR_VERSION:
        case ALC_EFX_MINOR_VERSION:
        case ALC_MAX_AUXILIARY_SENDS: {
            // `size` counts ALCint elements, not bytes.
            if (size < 1) {
                setAlcErrorWithMessage(badSize);
                return;
            }
            switch (param) {
            case ALC_MAJOR_VERSION:
                *data = kMajorVersion;
                break;
            case ALC_MINOR_VERSION:
                *data = kMinorVersion;
                break;
            case ALC_ATTRIBUTES_SIZE:
                *data = kAttributesSize;
                break;
            case ALC_EFX_MAJOR_VERSION:
                *data = kEfxMajorVersion;
                break;
            case ALC_EFX_MINOR_VERSION:
                *data = kEfxMinorVersion;
                break;
            // Reached only for ALC_MAX_AUXILIARY_SENDS, the one outer label without a case of its
            // own here.
            default:
                *data = kMaxAuxiliarySends;
                break;
            }
            return;
        }
        case ALC_FREQUENCY:
        case ALC_REFRESH:
        case ALC_SYNC:
        case ALC_MONO_SOURCES:
        case ALC_STEREO_SOURCES:
        case ALC_DEFAULT_FILTER_ORDER: {
            // The handle is compared before the context is fetched. A foreign handle and a device
            // without a context both end in ALC_INVALID_DEVICE, even for params whose answer is a
            // constant.
            Context* context = isDeviceHandle(device) ? theDevice().context : nullptr;
            if (context == nullptr) {
                setAlcErrorWithMessage(badDevice);
                return;
            }
            // Checked after the device, so a wrong handle with size 0 reports the device and not
            // the size.
            if (size < 1) {
                setAlcErrorWithMessage(badSize);
                return;
            }
            switch (param) {
            case ALC_FREQUENCY:
                *data = roundedRate(context->getFrequency());
                break;
            case ALC_REFRESH:
                *data = roundedRate(context->getRefresh());
                break;
            case ALC_SYNC:
                *data = ALC_FALSE;
                break;
            case ALC_MONO_SOURCES:
                *data = kMonoSources;
                break;
            case ALC_STEREO_SOURCES:
                *data = kStereoSources;
                break;
            // Only ALC_DEFAULT_FILTER_ORDER gets here.
            default:
                *data = context->getFilterOrder();
                break;
            }
            return;
        }
        // Needs the right handle but no context: currentDeviceFormat() falls back to configured
        // values, where the single ALC_FREQUENCY query would be refused.
        case ALC_ALL_ATTRIBUTES: {
            if (!isDeviceHandle(device)) {
                setAlcErrorWithMessage(badDevice);
                return;
            }
            // Three elements are the least that hold one pair and the closing 0.
            if (size < 3) {
                setAlcErrorWithMessage(badSize);
                return;
            }
            const DeviceFormat format = currentDeviceFormat();
            // The order matters to callers with a short array, because the pairs at the end are
            // the ones left out.
            const ALCint pairs[11][2] = {
                {ALC_FREQUENCY, format.frequency},
                {ALC_REFRESH, format.refresh},
                {ALC_SYNC, ALC_FALSE},
                {ALC_MAJOR_VERSION, kMajorVersion},
                {ALC_MINOR_VERSION, kMinorVersion},
                {ALC_EFX_MAJOR_VERSION, kEfxMajorVersion},
                {ALC_EFX_MINOR_VERSION, kEfxMinorVersion},
                {ALC_MAX_AUXILIARY_SENDS, kMaxAuxiliarySends},
                {ALC_MONO_SOURCES, kMonoSources},
                {ALC_STEREO_SOURCES, kStereoSources},
                {ALC_DEFAULT_FILTER_ORDER, format.filterOrder},
            };
            // Pair k only when it and the closing 0 both fit.
            ALCsizei written = 0;
            // With size 6, k = 0 needs 3 and k = 1 needs 5, but k = 2 needs 7: two pairs are
            // written, the 0 goes to index 4 and index 5 stays as it was. The last pair, k = 10,
            // needs the full 23.
            for (int k = 0; k < 11 && size >= 2 * k + 3; ++k) {
                data[written++] = pairs[k][0];
                data[written++] = pairs[k][1];
            }
            data[written] = 0;
            return;
        }
        default:
            setAlcErrorWithMessage({"Unknown param in alcGetIntegerv().", ALC_INVALID_ENUM});
            return;
        }
    });
}

QV_AL_API ALCdevice* alcCaptureOpenDevice(const ALCchar*, ALCuint, ALCenum, ALCsizei) {
    return guardAlcCall(static_cast<ALCdevice*>(nullptr), [&]() -> ALCdevice* {
        // The outer guard would turn a failed allocation into ALC_INVALID_VALUE; catching it here
        // records ALC_OUT_OF_MEMORY instead.
        try {
            refuseCapture("Capture is not supported in alcCaptureOpenDevice().", ALC_INVALID_VALUE);
        } catch (const std::bad_alloc&) {
            // This report allocates its text as well. If that throws too, the exception leaves the
            // handler and the outer guard records ALC_INVALID_VALUE; the result is still null.
            setAlcErrorWithMessageLocked(
                {"Out of memory in alcCaptureOpenDevice().", ALC_OUT_OF_MEMORY});
        }
        return nullptr;
    });
}

// The handle is not examined. alcCaptureOpenDevice() returns only null, so no pointer passed here
// can be a capture device.
QV_AL_API ALCboolean alcCaptureCloseDevice(ALCdevice*) {
    return guardAlcCall(static_cast<ALCboolean>(ALC_FALSE), [&]() -> ALCboolean {
        refuseCapture("Capture is not supported in alcCaptureCloseDevice().", ALC_INVALID_DEVICE);
        return ALC_FALSE;
    });
}

QV_AL_API void alcCaptureStart(ALCdevice*) {
    guardAlcCall([&] {
        refuseCapture("Capture is not supported in alcCaptureStart().", ALC_INVALID_DEVICE);
    });
}

QV_AL_API void alcCaptureStop(ALCdevice*) {
    guardAlcCall([&] {
        refuseCapture("Capture is not supported in alcCaptureStop().", ALC_INVALID_DEVICE);
    });
}

// The sample buffer is not written, so the caller's memory keeps its old content.
QV_AL_API void alcCaptureSamples(ALCdevice*, ALCvoid*, ALCsizei) {
    guardAlcCall([&] {
        refuseCapture("Capture is not supported in alcCaptureSamples().", ALC_INVALID_DEVICE);
    });
}

// Runs outside guardAlcCall(), so a failure records no ALC error. A caller can notice one only by
// presetting the integers and finding them unchanged.
QV_AL_API void qvsGetVersion(int* major, int* minor, int* patch) {
    // No lock, no check; a null pointer is skipped.
    try {
        const slib::Version& version = slib::productVersion();
        if (major != nullptr)
            *major = version.major;
        if (minor != nullptr)
            *minor = version.minor;
        if (patch != nullptr)
            *patch = version.patch;
    } catch (...) {
        // The version record could not be built; nothing is written.
    }
}
