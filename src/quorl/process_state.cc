/*
 * Hands out two process-wide mutexes, each built on first use and never destroyed, so they stay
 * usable during exit.
 */
#include "quorl/process_state.h"

namespace quorl {

slib::Mutex& contextLifecycleMutex() {
    static slib::Mutex* const mutex = new slib::Mutex();
    return *mutex;
}

slib::Mutex& apiMutex() {
    static slib::Mutex* const mutex = new slib::Mutex();
    return *mutex;
}

}  // namespace quorl
