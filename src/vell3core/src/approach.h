#pragma once
// The resampling approaches with which sources are read at the output rate,
// and their tokens in the configuration document ("SRC" attribute).

#include <string>

namespace vell3::src {

enum class Approach : int {
    Off = 0,         // nearest sample
    Linear = 1,      // linear interpolation
    SincLow = 2,     // 4-tap windowed-sinc kernels
    SincMedium = 3,  // 8-tap windowed-sinc kernels
    SincHigh = 4,    // 16-tap windowed-sinc kernels
};

// The token of an approach: "Off", "Linear", "SincLow", "SincMedium" or
// "SincHigh". Any other value throws slib::BadDataException
// "Unknown Approach::Enum value <value>.". Keeps no state.
std::string approachToken(Approach approach);

}  // namespace vell3::src
