/*
 * Keeps the process-wide device record, current context and error cells behind accessor functions.
 * Each object is created on first use through a static pointer and never deleted. Apart from the
 * renderer text, the accessors take no lock and rely on the caller's API mutex.
 */
#include "app/quorldll/api_state.h"

#include "slib/version.h"

namespace quorl {

namespace {

struct ErrorState {
    Context* current = nullptr;
    std::int32_t alError = 0;
    std::int32_t alcError = 0;
};

ErrorState& errorState() {
    static ErrorState* const state = new ErrorState();
    return *state;
}

}  // namespace

Device& theDevice() {
    static Device* const device = new Device();
    return *device;
}

Context* currentContext() { return errorState().current; }

void setCurrentContext(Context* context) { errorState().current = context; }

void recordAlError(std::int32_t code) {
    std::int32_t& cell = errorState().alError;
    // Code 0 means no error. If 40961 and then 40963 are recorded, the cell keeps 40961 until
    // takeAlError() empties it.
    if (cell == 0)
        cell = code;
}

void recordAlcError(std::int32_t code) {
    std::int32_t& cell = errorState().alcError;
    if (cell == 0)
        cell = code;
}

std::int32_t takeAlError() {
    std::int32_t& cell = errorState().alError;
    std::int32_t code = cell;
    cell = 0;
    return code;
}

std::int32_t takeAlcError() {
    std::int32_t& cell = errorState().alcError;
    std::int32_t code = cell;
    cell = 0;
    return code;
}

const std::string& rendererText() {
    // Built once, so the returned reference stays valid for the life of the process.
    static const std::string* const text =
        new std::string("Quenvaris v" + slib::versionToText(slib::productVersion()));
    return *text;
}

}  // namespace quorl
