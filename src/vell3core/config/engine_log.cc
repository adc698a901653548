#include "vell3core/config/engine_log.h"

#include "slib/smart_ptr.h"
#include "vell3core/config/config_store.h"

namespace quorl {

slib::RegistryLog& engineRegistryLog() {
    // Held by a counted pointer that is never released: the log must outlive
    // every thread that may still write to it.
    static slib::SmartPtr<slib::RegistryLog>* const log =
        new slib::SmartPtr<slib::RegistryLog>(new slib::RegistryLog("Corvane", "Quenvaris"));
    return **log;
}

slib::NullLog& engineNullLog() {
    static slib::NullLog* const log = new slib::NullLog();
    return *log;
}

slib::Log& getEngineLog() {
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    if (activeConfiguration().Engine.IsReadOnly)
        return engineNullLog();
    return engineRegistryLog();
}

}  // namespace quorl
