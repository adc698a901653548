#pragma once
// quorl::UndefinedAudioBackoff: decides whether a block of undefined audio
// (output that is not a finite number) restarts the render thread's chain.
//
// A restart clears a fault that left a NaN in some filter, delay line or
// convolution history. A fault that comes straight back (an application that
// keeps feeding NaN samples) is not cleared by restarting, and restarting for
// it every few blocks would reopen the output device and fill the log ring.
// So after a restart for undefined audio the next one waits for a hold time;
// the decoder stage mutes the spoiled blocks meanwhile. Each restart that was
// followed by undefined audio within its hold doubles the hold (up to a
// ceiling); a restart after a clean hold starts again from the first hold.
//
// Lives as long as the render thread (it outlives every chain); render thread
// only; the caller supplies the time, so the policy is a pure state machine.

#include <chrono>

namespace quorl {

class UndefinedAudioBackoff {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kFirstHold = std::chrono::seconds(10);
    static constexpr Clock::duration kLongestHold = std::chrono::minutes(5);

    // Undefined audio at `now`: true when the chain should restart now (the
    // restart is then counted from `now`); false while the hold since the
    // last restart lasts.
    bool restartFor(Clock::time_point now) noexcept;

    // The wait that the next recurrence after the last restart must outlast.
    Clock::duration hold() const noexcept { return currentHold; }

private:
    bool restarted = false;
    bool recurred = false;  // undefined audio during the current hold
    Clock::time_point lastRestart{};
    Clock::duration currentHold = kFirstHold;
};

}  // namespace quorl
