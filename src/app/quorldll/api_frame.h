#pragma once
// What every exported call has in common: the locks, the current-context
// check, the choice of parameter block, error recording, failure logging and
// the exception handlers.
//
// An AL or EFX call that works on context state runs:
//
//   guardAlCall([&] {
//       AlContextCall call;                    // API mutex
//       if (!call.hasContext()) return;        // AL_INVALID_OPERATION
//       ... argument checks: recordAlError(code); return;
//       ContextParameters& p = call.changeParameters();  // or parameters()
//       ... the change ...
//   });
//
// The lock guards release, in reverse order, before a handler runs. A refused
// call changes nothing; argument failures of AL calls are never logged.
//
// Lock order: context lifecycle, API, a context's parameter-block mutex,
// configuration, then the logs' own locks.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/quorldll/api_state.h"
#include "quorl/context.h"
#include "quorl/process_state.h"
#include "slib/mutex.h"

namespace quorl {

// A refused ALC call: the text for the failure line and the ALC code.
struct AlcErrorReport {
    std::string message;
    std::int32_t code = 0;
};

// When the active configuration has IsReadOnly clear and IsLoggingVerbose
// set: one error line "Game " + api + " call failed: " + message in the
// engine log. Takes the configuration mutex (loading the configuration
// first when nothing has); never with the configuration mutex already held
// by a caller that then wants the API mutex. Never throws.
void logGameCallFailure(const char* api, const std::string& message) noexcept;
// The same with the line "Game call failed: " + message.
void logCallFailure(const std::string& message) noexcept;

// logGameCallFailure("ALC", message), then the code recorded in the ALC
// cell. The caller holds the API mutex.
void setAlcErrorWithMessage(AlcErrorReport report) noexcept;
// The same, taking the API mutex around the recording (callers that hold no
// lock).
void setAlcErrorWithMessageLocked(AlcErrorReport report) noexcept;

// The outermost handlers: the exception's text logged (family "ALC" or
// "AL"), then under the API mutex ALC_INVALID_VALUE or AL_INVALID_OPERATION
// recorded. Called with no lock of the call held.
void handleAlcException(const std::exception& e) noexcept;
void handleAlException(const std::exception& e) noexcept;
// The context record could not be allocated: logged, ALC_OUT_OF_MEMORY
// recorded. The caller holds the API mutex.
void handleAlcOutOfMemory(const std::exception& e) noexcept;

// The active configuration's DefaultSampleRate (configuration mutex, loading
// first).
int configuredSampleRate();

// Runs `body` and turns an escaping exception into the AL error of the
// handler; returns `failure` then. Nothing leaves.
template <typename Body>
void guardAlCall(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        handleAlException(e);
    } catch (...) {
        handleAlException(std::runtime_error("Unknown exception."));
    }
}

template <typename Result, typename Body>
Result guardAlCall(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        handleAlException(e);
    } catch (...) {
        handleAlException(std::runtime_error("Unknown exception."));
    }
    return failure;
}

// The same for ALC calls.
template <typename Body>
void guardAlcCall(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        handleAlcException(e);
    } catch (...) {
        handleAlcException(std::runtime_error("Unknown exception."));
    }
}

template <typename Result, typename Body>
Result guardAlcCall(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        handleAlcException(e);
    } catch (...) {
        handleAlcException(std::runtime_error("Unknown exception."));
    }
    return failure;
}

// Holds the API mutex for the call's life and finds the current context.
class AlContextCall {
public:
    AlContextCall() : api(apiMutex()), current(currentContext()) {}
    AlContextCall(const AlContextCall&) = delete;
    AlContextCall& operator=(const AlContextCall&) = delete;

    // False, with AL_INVALID_OPERATION recorded, when no context is current.
    // Comes before every argument check.
    bool hasContext() {
        if (current == nullptr) {
            recordAlError(AL_INVALID_OPERATION);
            return false;
        }
        return true;
    }

    Context& context() noexcept { return *current; }

    // The copy a reading call uses: deferred while suspended, else shared.
    // API mutex only.
    ContextParameters& parameters() noexcept { return current->apiParameters(); }

    // The copy a changing call uses; when that is the shared copy, its
    // parameter-block mutex is held from here until the call ends.
    ContextParameters& changeParameters() {
        if (!current->isSuspended())
            lockParameterBlock();
        return current->apiParameters();
    }

    // The shared copy under the parameter-block mutex, also while suspended
    // (effects and filters live only there).
    SharedContextParameters& changeShared() {
        lockParameterBlock();
        return current->shared;
    }

    void lockParameterBlock() {
        if (!block)
            block.emplace(current->parameterMutex);
    }

private:
    slib::MutexLock api;
    Context* current;
    std::optional<slib::MutexLock> block;  // declared after `api`: released first
};

}  // namespace quorl
