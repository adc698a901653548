#pragma once
// The process-wide lock around the FFT library's planner, which is not
// thread-safe. Plan creation and destruction and the allocation and release
// of plan buffers happen under it, on any thread; executing a plan takes no
// lock.
//
// Built on first dynamic initialisation and never destroyed: render and
// decoder threads may still make or free plans while the process exits.

#include "slib/mutex.h"

namespace hcml {

extern slib::Mutex& fftPlannerMutex;

}  // namespace hcml
