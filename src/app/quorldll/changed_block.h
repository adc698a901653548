#pragma once
// The parameter block a changing call works on, for code that runs inside
// the entry-point frame and is handed the context: the deferred copy while
// the context is suspended (API mutex only), else the shared copy with the
// context's parameter-block mutex held until the object goes.

#include "quorl/context.h"
#include "slib/mutex.h"

namespace quorl {

class ChangedBlock {
public:
    explicit ChangedBlock(Context& context)
        : parameters(context.apiParameters()),
          held(context.isSuspended() ? nullptr : &context.parameterMutex) {
        if (held)
            held->lock();
    }
    ~ChangedBlock() {
        if (held)
            held->unlock();
    }
    ChangedBlock(const ChangedBlock&) = delete;
    ChangedBlock& operator=(const ChangedBlock&) = delete;

    ContextParameters& parameters;

private:
    slib::Mutex* held;
};

}  // namespace quorl
