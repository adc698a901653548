#include "vell3core/config/configuration_xml.h"

#include "slib/exceptions.h"
#include "slib/registry_store.h"

namespace vell3 {

namespace {

// Scope 0: the document is the user's own, with no machine-wide fall-back.
slib::RegistryStore configurationStore() { return slib::RegistryStore("Corvane", 0); }

}  // namespace

std::string readConfigurationXml() {
    std::string text =
        configurationStore().read(configurationValuePath, "", kMaxConfigurationBytes);
    if (text.empty())
        throw slib::BadDataException("It appears that speakers have not yet been set up.");
    return text;
}

bool writeConfigurationXml(const std::string& text) {
    return configurationStore().write(configurationValuePath, text);
}

}  // namespace vell3
