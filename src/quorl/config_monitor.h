#pragma once
// quorl::ConfigMonitor: the thread "ConfigMonitor" (below-normal priority)
// that watches the stored configuration for one context. It checks at once
// when it starts and then about every two seconds
// (quorl::checkConfigurationChange, vell3core/config_store.h); a document
// that differs from the active configuration is parked as pending with the
// changed flag raised, and the render thread restarts with it.
//
// The wait between checks is one wait on the stop signal, which a stop
// request posts, so a destroy never waits for the period; the thread wakes
// only to check (twenty 100 ms sleeps would wake it ten times a second for
// nothing, which costs a context's idle time). A check that
// throws is ignored and the next one runs on time. The monitor takes only
// what the check takes (the configuration mutex, the settings store) and
// never touches the context.

#include <cstdint>

#include "slib/semaphore.h"
#include "slib/thread.h"

namespace quorl {

class ConfigMonitor : public slib::Thread {
public:
    static constexpr std::uint32_t kCheckPeriodMilliseconds = 2000;

    // Names the thread and starts it. Throws
    // slib::OperatingSystemGetLastErrorException when it cannot start.
    ConfigMonitor();
    // Requests the stop and waits for the thread to end.
    ~ConfigMonitor() override;

    // Checks run so far (for tests).
    std::uint64_t getCheckCount() const noexcept { return checks.load(); }

protected:
    void run() override;
    void wake() override { stopSignal.post(); }

private:
    slib::Semaphore stopSignal;  // posted by a stop request
    std::atomic<std::uint64_t> checks{0};
};

}  // namespace quorl
