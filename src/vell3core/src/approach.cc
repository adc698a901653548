/*
 * Maps each enumerator to its configuration token in a switch without a default; a number cast to
 * Approach that matches no enumerator falls out of the switch and reaches the throw.
 */
#include "vell3core/src/approach.h"

#include "slib/exceptions.h"

namespace vell3::src {

std::string approachToken(Approach approach) {
    switch (approach) {
    case Approach::Off:
        return "Off";
    case Approach::Linear:
        return "Linear";
    case Approach::SincLow:
        return "SincLow";
    case Approach::SincMedium:
        return "SincMedium";
    case Approach::SincHigh:
        return "SincHigh";
    }
    throw slib::BadDataException("Unknown Approach::Enum value " +
                                 std::to_string(static_cast<int>(approach)) + ".");
}

}  // namespace vell3::src
