/*
 * Holds the user's settings as one value that can be copied, compared and carried to and from
 * SXML. A copy gets its own layouts, so changing it leaves the source alone. Reading replaces the
 * contents step by step, attributes first, then layouts, then the two settings groups, with no
 * rollback on failure. Writing builds a new tree that the caller must delete.
 */
#include "vell3core/config/configuration.h"

#include <memory>

#include "slib/conversions.h"
#include "vell3core/array/array.h"

namespace vell3 {

namespace {

void addChild(slib::SXMLNode& parent, slib::SXMLNode* child) {
    // Owned before push_back, so the child is freed if growing the list throws.
    std::unique_ptr<slib::SXMLNode> owned(child);
    parent.children.push_back(std::move(owned));
}

}  // namespace

Configuration::Configuration() : UseDirectSoundAutoselect(false) {}

Configuration::Configuration(const Configuration& other) : Configuration() { *this = other; }

Configuration::~Configuration() = default;

Configuration& Configuration::operator=(const Configuration& other) {
    if (this == &other)
        return *this;
    // Take the source's pointers first, then give every entry its own copy,
    // so that the two configurations share no layout.
    hcml::GenericVector<spk::LayoutPtr>::operator=(other);
    for (std::uint32_t i = 0; i < getCount(); ++i) {
        if (!(*this)[i].isNull())
            (*this)[i] = spk::LayoutPtr(new spk::Layout(*(*this)[i]));
    }
    UseDirectSoundAutoselect = other.UseDirectSoundAutoselect;
    SelectedName = other.SelectedName;
    Engine = other.Engine;
    AudioRenderer = other.AudioRenderer;
    return *this;
}

void Configuration::removeAllLayouts() { resize(0); }

void Configuration::read(const slib::SXMLNode& node) {
    node.checkLabel("Configuration");
    SelectedName = node.getAttribute("SelectedName");
    UseDirectSoundAutoselect = slib::parseBool(node.getAttribute("UseDirectSoundAutoselect"));

    removeAllLayouts();
    for (const auto& child : node.children) {
        if (child->label != "Layout")
            continue;
        spk::LayoutPtr layout(new spk::Layout());
        // Both pointers share one object, so reading after the append still fills the entry; a
        // throw leaves the partly read layout in the vector.
        append() = layout;
        layout->read(*child);
    }

    // A failure in an earlier step leaves the previous engine settings standing beside the new
    // attributes and layouts.
    Engine.read(node.getUniqueChild("Quenvaris"));
    AudioRenderer.read(node.getUniqueChild("AudioRenderer"));
}

slib::SXMLNode* Configuration::write() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Configuration";
    node->attributes["SelectedName"] = SelectedName;
    node->attributes["UseDirectSoundAutoselect"] = UseDirectSoundAutoselect ? "True" : "False";
    for (std::uint32_t i = 0; i < getCount(); ++i) {
        // Empty entries are skipped: three entries with one empty write two elements, which read
        // back as a count of 2 and compare unequal.
        if (!(*this)[i].isNull())
            addChild(*node, (*this)[i]->write());
    }
    addChild(*node, Engine.write());
    addChild(*node, AudioRenderer.write());

    // The standard channel arrays go with the document for information only;
    // readers ignore them.
    array::ArraySet arrays;
    arrays.makeStandard();
    addChild(*node, arrays.toSXML());
    return node.release();
}

bool Configuration::operator==(const Configuration& other) const {
    if (getCount() != other.getCount() || SelectedName != other.SelectedName ||
        UseDirectSoundAutoselect != other.UseDirectSoundAutoselect || Engine != other.Engine ||
        AudioRenderer != other.AudioRenderer)
        return false;
    for (std::uint32_t i = 0; i < getCount(); ++i) {
        const spk::LayoutPtr& mine = (*this)[i];
        const spk::LayoutPtr& theirs = other[i];
        // Two empty entries match and one empty entry differs; neither case may reach the
        // dereference below.
        if (mine.isNull() || theirs.isNull()) {
            if (mine.isNull() != theirs.isNull())
                return false;
            continue;
        }
        if (!(*mine == *theirs))
            return false;
    }
    return true;
}

void Configuration::setDefaults() {
    removeAllLayouts();
    UseDirectSoundAutoselect = true;
    SelectedName.clear();
    Engine = QuorlConfig();
    AudioRenderer = AudioRendererConfig();
}

void Configuration::setDefaultsWithAutoselect(slib::Log& log) {
    // Resetting first means that, if autoselection throws, the old layouts and selected name are
    // already gone.
    setDefaults();
    Engine.autoselect(log);
}

}  // namespace vell3
