#include "quorl/config_monitor.h"

#include <exception>

#include "vell3core/config/config_store.h"

namespace quorl {

ConfigMonitor::ConfigMonitor() : slib::Thread("ConfigMonitor", 1) { start(); }

ConfigMonitor::~ConfigMonitor() { join(); }

void ConfigMonitor::run() {
    while (!stopRequested()) {
        try {
            checkConfigurationChange();
        } catch (const std::exception&) {
            // A store that cannot be read now may be readable at the next check.
        }
        ++checks;
        // A stop request posts the signal, so a stop asked during the check
        // ends this wait at once.
        stopSignal.tryWait(kCheckPeriodMilliseconds);
    }
}

}  // namespace quorl
