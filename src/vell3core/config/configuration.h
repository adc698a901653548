#pragma once
// vell3::Configuration: the whole user configuration as one record - the
// speaker layouts, the selected layout's name, whether the layout follows the
// Windows speaker setting, and the engine and output-renderer settings. Its
// SXML form ("Configuration" element) is the one document that the layout
// program and the driver share through the settings store.
//
// SXML (R required when reading):
//   "Configuration": "SelectedName" R, "UseDirectSoundAutoselect" R;
//     "Layout" children (any number, in order), exactly one "Quenvaris" and
//     one "AudioRenderer" child; other children (among them the "ArraySet"
//     that writing adds for information) are ignored.
//
// A plain value: one thread at a time. The configuration owns its layouts;
// after a copy or an assignment no layout is shared with the source.

#include <string>

#include "math/generic_vector.h"
#include "slib/log.h"
#include "slib/sxml.h"
#include "vell3core/config/quorl_config.h"
#include "vell3core/spk/layout.h"

namespace vell3 {

// The layouts, in document order, are the base vector; no entry is empty.
class Configuration : public hcml::GenericVector<spk::LayoutPtr> {
public:
    // No layouts, UseDirectSoundAutoselect off, empty SelectedName, default
    // engine and renderer settings.
    Configuration();
    Configuration(const Configuration& other);
    ~Configuration() override;

    // Deep copy: every layout is copied into a new shared pointer.
    Configuration& operator=(const Configuration& other);

    // Fills the configuration from a "Configuration" element. The first
    // failure ends the read with its exception (slib::BadXMLException,
    // slib::BadDataException) and leaves what was read so far, the failed
    // layout included; the caller discards or resets such a configuration.
    void read(const slib::SXMLNode& node);

    // A new "Configuration" element, owned by the caller: the layouts, the
    // "Quenvaris" and "AudioRenderer" elements and a freshly made standard
    // "ArraySet".
    slib::SXMLNode* write() const;

    // Layout counts, SelectedName, UseDirectSoundAutoselect, engine settings
    // (Diagnostic aside), renderer settings and the layouts position by
    // position all equal. A NaN anywhere makes a configuration unequal even to
    // itself.
    bool operator==(const Configuration& other) const;
    bool operator!=(const Configuration& other) const { return !(*this == other); }

    // No layouts, UseDirectSoundAutoselect on, empty SelectedName, default
    // engine and renderer settings.
    void setDefaults();
    // setDefaults, then the engine settings' autoselection, logging to log.
    void setDefaultsWithAutoselect(slib::Log& log);

    bool UseDirectSoundAutoselect;      // the layout follows the Windows speaker setting
    std::string SelectedName;           // name of the selected layout; may name none
    QuorlConfig Engine;                 // the "Quenvaris" element
    AudioRendererConfig AudioRenderer;  // the "AudioRenderer" element

private:
    // Drops every layout.
    void removeAllLayouts();
};

}  // namespace vell3
