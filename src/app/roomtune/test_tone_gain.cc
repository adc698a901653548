#include "app/roomtune/test_tone_gain.h"

#include <cmath>

#include "slib/exceptions.h"

namespace roomtune {

double testToneGain(float layoutGain, double channelGain) {
    const float scaled = static_cast<float>(layoutGain * 0.45);
    const double gain = scaled * channelGain;
    if (gain == 0.0 || !std::isfinite(gain))
        throw slib::BadDataException("Invalid gain.");
    // A negative gain (an inverted channel) is capped by its magnitude too.
    return std::copysign(std::fmin(std::fabs(gain), kTestToneGainLimit), gain);
}

}  // namespace roomtune
