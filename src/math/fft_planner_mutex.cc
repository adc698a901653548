/*
 * Binds the reference to a heap object, so no destructor runs at exit.
 */
#include "math/fft_planner_mutex.h"

namespace hcml {

slib::Mutex& fftPlannerMutex = *new slib::Mutex();

}  // namespace hcml
