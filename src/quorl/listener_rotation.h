#pragma once
// Turning world directions into the listener's frame, once per source per
// block on the render thread. The basis and the product live in the core
// library, which the reverb core shares; the engine names them here.

#include "vell3core/encoding/listener_basis.h"

namespace quorl {

using ListenerBasis = vell3::ListenerBasis;
using vell3::rotateToListener;

}  // namespace quorl
