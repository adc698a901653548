#pragma once
// The linear amplitude at which a test tone plays on one channel of a
// layout.

namespace roomtune {

// The largest magnitude a test tone is played at.
inline constexpr double kTestToneGainLimit = 10.0;

// (layoutGain x 0.45, rounded to single precision) x channelGain, in double
// precision, limited to +-kTestToneGainLimit with its sign kept. Throws
// slib::BadDataException "Invalid gain." when the product is 0 or not finite.
double testToneGain(float layoutGain, double channelGain);

}  // namespace roomtune
