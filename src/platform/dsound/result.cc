/*
 * Turns a result code into short text: the codes named in the cases map to string literals that
 * live as long as the program, and other values are printed in hex into a buffer owned by the
 * calling thread.
 */
#include "platform/dsound/result.h"

#include <cstdio>

namespace platform::dsound {

const char* describeResult(Result r) noexcept {
    switch (r) {
    case kOk:
        return "ok";
    case kErrUnsupported:
        return "not supported";
    case kErrGeneric:
        return "generic failure";
    case kErrNoAggregation:
        return "aggregation not supported";
    case kErrOutOfMemory:
        return "out of memory";
    case kErrInvalidParam:
        return "invalid parameter";
    case kErrAllocated:
        return "device already in use";
    case kErrInvalidCall:
        return "invalid call";
    case kErrPrioLevelNeeded:
        return "cooperative level needed";
    case kErrBadFormat:
        return "unsupported wave format";
    case kErrNoDriver:
        return "no driver";
    case kErrBufferLost:
        return "buffer lost";
    default:
        break;
    }
    // One buffer per thread keeps the function safe to call from any thread.
    thread_local char text[32];
    // The cast makes a negative code print as its 32-bit pattern: -1 gives "result 0xFFFFFFFF", 17
    // characters, which fits. The thread's next unnamed code overwrites it.
    std::snprintf(text, sizeof text, "result 0x%08X", static_cast<unsigned>(r));
    return text;
}

}  // namespace platform::dsound
