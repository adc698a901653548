// The extension, function-address and enum queries of ALC and AL. None needs
// a current context; the device argument is never looked at.

#include <string>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/lookup_tables.h"

using namespace quorl;

QV_AL_API ALCboolean alcIsExtensionPresent(ALCdevice*, const ALCchar* name) {
    // The return type is spelled out because ALC_TRUE and ALC_FALSE are int macros, from which the
    // lambda would otherwise return int.
    return guardAlcCall(static_cast<ALCboolean>(ALC_FALSE), [&]() -> ALCboolean {
        slib::MutexLock api(apiMutex());
        if (name == nullptr) {
            setAlcErrorWithMessage(
                {"Invalid extension name in alcIsExtensionPresent()", ALC_INVALID_VALUE});
            return ALC_FALSE;
        }
        // A name missing from the table is a plain "no" without an error; letter case makes no
        // difference.
        return findExtension(kAlcExtensionTable, name) ? ALC_TRUE : ALC_FALSE;
    });
}

QV_AL_API ALboolean alIsExtensionPresent(const ALchar* name) {
    return guardAlCall(static_cast<ALboolean>(AL_FALSE), [&]() -> ALboolean {
        slib::MutexLock api(apiMutex());
        if (name == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return AL_FALSE;
        }
        return findExtension(kAlExtensionTable, name) ? AL_TRUE : AL_FALSE;
    });
}

QV_AL_API void* alcGetProcAddress(ALCdevice*, const ALCchar* name) {
    // The lambda needs its explicit type: one path returns nullptr and another a void*, from which
    // no single type can be deduced.
    return guardAlcCall(static_cast<void*>(nullptr), [&]() -> void* {
        slib::MutexLock api(apiMutex());
        if (name == nullptr) {
            setAlcErrorWithMessage(
                {"Invalid function name in alcGetProcAddress().", ALC_INVALID_VALUE});
            return nullptr;
        }
        void* address = findFunction(kAlcFunctionTable, name);
        // An unknown function is an error here, with the name put into the message; the null
        // address is still returned.
        if (address == nullptr) {
            setAlcErrorWithMessage(
                {std::string("Unsupported function '") + name + "' could not be found.",
                 ALC_INVALID_VALUE});
        }
        return address;
    });
}

QV_AL_API void* alGetProcAddress(const ALchar* name) {
    return guardAlCall(static_cast<void*>(nullptr), [&]() -> void* {
        slib::MutexLock api(apiMutex());
        if (name == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return nullptr;
        }
        void* address = findFunction(kAlFunctionTable, name);
        // Unlike the ALC twin, an unknown name goes to logCallFailure and not to an error-setting
        // call of its own; only a null name gets recordAlError.
        if (address == nullptr)
            logCallFailure(std::string("Unsupported function '") + name + "' could not be found.");
        return address;
    });
}

QV_AL_API ALCenum alcGetEnumValue(ALCdevice*, const ALCchar* name) {
    // The lookup takes no lock; only the recording does. A null name is
    // refused like an unknown one, without being read.
    const NamedValue* entry = name != nullptr ? findEnum(kAlcEnumTable, name) : nullptr;
    if (entry != nullptr)
        return entry->value;
    // An entry whose value is 0 would return the same number, so the recorded error is what marks
    // a failed lookup.
    slib::MutexLock api(apiMutex());
    recordAlcError(ALC_INVALID_ENUM);
    return 0;
}

QV_AL_API ALenum alGetEnumValue(const ALchar* name) {
    slib::MutexLock api(apiMutex());
    // The lock covers the lookup too. The null test must come first, since findEnum hands the name
    // to strcmp.
    const NamedValue* entry = name != nullptr ? findEnum(kAlEnumTable, name) : nullptr;
    if (entry == nullptr) {
        recordAlError(AL_INVALID_VALUE);
        return 0;
    }
    return entry->value;
}
