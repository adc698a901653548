/*
 * Turns a failed API call into an optional log line and an error code. The text goes through
 * logFailureLine(), which checks the configuration first; the code goes into the AL or ALC cell,
 * which keeps the first one. The functions differ in who holds the API mutex: some take it after
 * logging, others rely on the caller. Logging problems are swallowed, so the code is recorded
 * either way.
 */
#include "app/quorldll/api_frame.h"

#include "vell3core/config/config_store.h"
#include "vell3core/config/engine_log.h"

namespace quorl {

namespace {

// Writes `line` as an error line when failure logging is on.
void logFailureLine(const std::string& line) noexcept {
    try {
        // Held until the line is written, because `engine` refers into the active configuration.
        slib::MutexLock lock(configurationMutex());
        ensureConfigurationLoaded();
        const vell3::QuorlConfig& engine = activeConfiguration().Engine;
        if (engine.IsReadOnly || !engine.IsLoggingVerbose)
            return;
        engineRegistryLog().log(line, true);
    } catch (...) {
        // A log that cannot be written must not turn into an error of its own.
    }
}

}  // namespace

void logGameCallFailure(const char* api, const std::string& message) noexcept {
    // Joining the strings can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        logFailureLine(std::string("Game ") + api + " call failed: " + message);
    } catch (...) {
    }
}

void logCallFailure(const std::string& message) noexcept {
    try {
        logFailureLine("Game call failed: " + message);
    } catch (...) {
    }
}

void setAlcErrorWithMessage(AlcErrorReport report) noexcept {
    logGameCallFailure("ALC", report.message);
    recordAlcError(report.code);
}

void setAlcErrorWithMessageLocked(AlcErrorReport report) noexcept {
    logGameCallFailure("ALC", report.message);
    // Taken only after logging, so the API mutex is not held during the log write.
    slib::MutexLock api(apiMutex());
    recordAlcError(report.code);
}

void handleAlcException(const std::exception& e) noexcept {
    logGameCallFailure("ALC", e.what());
    slib::MutexLock api(apiMutex());
    recordAlcError(ALC_INVALID_VALUE);
}

void handleAlException(const std::exception& e) noexcept {
    logGameCallFailure("AL", e.what());
    slib::MutexLock api(apiMutex());
    recordAlError(AL_INVALID_OPERATION);
}

void handleAlcOutOfMemory(const std::exception& e) noexcept {
    logGameCallFailure("ALC", e.what());
    // No lock here: the caller already holds the API mutex, unlike with the two handlers above.
    recordAlcError(ALC_OUT_OF_MEMORY);
}

int configuredSampleRate() {
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    return activeConfiguration().Engine.DefaultSampleRate;
}

}  // namespace quorl
