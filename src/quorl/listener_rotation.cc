// The rotation is inline; this unit gives the engine library its first object.
#include "quorl/listener_rotation.h"
