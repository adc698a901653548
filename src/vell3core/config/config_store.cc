#include "vell3core/config/config_store.h"

#include <exception>
#include <memory>

#include "slib/exceptions.h"
#include "slib/sxml.h"
#include "vell3core/config/configuration_xml.h"
#include "vell3core/config/engine_log.h"

namespace quorl {

namespace {

struct ConfigurationState {
    slib::Mutex mutex;
    vell3::Configuration active;
    vell3::Configuration pending;
    bool loaded = false;
    bool changed = false;
    // Raised whenever the active configuration is replaced (load, store,
    // take-over). A change check compares it, not the configurations' values,
    // to learn whether the active configuration was replaced while it read
    // the settings store: a configuration holding a NaN is unequal even to
    // itself, so a value comparison would drop every later change.
    std::uint64_t generation = 0;
    // The stored text that the active configuration already accounts for:
    // the text it was loaded or taken over from, or the old text left in the
    // store by a failed store. Checks never take this text again. Empty when
    // there is none (after a successful store the stored text is re-read and
    // compared, so that values its text form does not keep are taken over).
    std::string absorbedText;
    // The text the pending configuration was read from.
    std::string pendingText;
    // Built once; the characters stay where they are for ever.
    std::string deviceList;
};

ConfigurationState& state() {
    static ConfigurationState* const s = new ConfigurationState();
    return *s;
}

// The log for the store's own lines: nothing while the active configuration
// (as far as it has been read) says IsReadOnly.
slib::Log& storeLog() {
    if (state().active.Engine.IsReadOnly)
        return engineNullLog();
    return engineRegistryLog();
}

void readConfigurationText(const std::string& text, vell3::Configuration& config) {
    const slib::SXMLNode document(text);
    config.read(document);
}

std::string compactText(const vell3::Configuration& config) {
    const std::unique_ptr<slib::SXMLNode> document(config.write());
    return document->toText(slib::SXMLNode::styleCompact);
}

// Whether the stored document, read and written again, is `text`: the same
// content, whatever style or number forms the program that stored it used.
bool storedContentIs(const std::string& text) {
    try {
        const std::string stored = vell3::readConfigurationXml();
        if (stored == text)
            return true;
        vell3::Configuration config;
        readConfigurationText(stored, config);
        return compactText(config) == text;
    } catch (const std::exception&) {
        // Nothing (readable) is stored: storing is a change.
        return false;
    }
}

// Defaults with quality autoselection. The measurement is the only part that
// can fail (the measuring thread may not start); the engine settings then keep
// their defaults and the failure is logged instead of passed on, since loading
// must always end with a configuration in place.
void installDefaults(slib::Log& log) {
    ConfigurationState& s = state();
    try {
        s.active.setDefaultsWithAutoselect(log);
    } catch (const std::exception& e) {
        s.active.setDefaults();
        log.log(std::string("Quality autoselection failed: ") + e.what(), true);
    }
}

}  // namespace

slib::Mutex& configurationMutex() { return state().mutex; }

const vell3::Configuration& activeConfiguration() { return state().active; }

const vell3::Configuration& pendingConfiguration() { return state().pending; }

bool isConfigurationLoaded() { return state().loaded; }

bool isConfigurationChanged() { return state().changed; }

void loadConfiguration() {
    slib::MutexLock lock(configurationMutex());
    ConfigurationState& s = state();
    s.generation++;
    s.absorbedText.clear();

    std::string text;
    try {
        text = vell3::readConfigurationXml();
    } catch (const slib::BadDataException&) {
        // Nothing stored yet: the defaults are what is meant.
        installDefaults(engineRegistryLog());
        s.loaded = true;
        return;
    } catch (const std::exception& e) {
        // A stored document that cannot be read (too large, unreadable) is
        // not silently replaced: the log says why it was not used.
        engineRegistryLog().log(std::string("Configuration could not be read: ") + e.what(), true);
        installDefaults(engineRegistryLog());
        s.loaded = true;
        return;
    }

    try {
        readConfigurationText(text, s.active);
        s.absorbedText = text;
    } catch (const std::exception& e) {
        slib::Log& log = storeLog();
        log.log(std::string("Configuration was not valid: ") + e.what(), true);
        installDefaults(log);
    }
    s.loaded = true;
}

void ensureConfigurationLoaded() {
    slib::MutexLock lock(configurationMutex());
    if (!state().loaded)
        loadConfiguration();
}

bool takeOverPendingConfiguration() {
    slib::MutexLock lock(configurationMutex());
    ConfigurationState& s = state();
    if (!s.changed)
        return false;
    s.active = s.pending;
    s.absorbedText = s.pendingText;
    s.generation++;
    s.loaded = true;
    s.changed = false;
    return true;
}

vell3::Configuration copyActiveConfiguration() {
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    return state().active;
}

bool storeConfiguration(const vell3::Configuration& config) {
    slib::MutexLock lock(configurationMutex());
    ConfigurationState& s = state();
    // Configurations are compared by their text: a NaN makes one unequal to
    // itself, and the text is what the store and every other program see.
    const std::string text = compactText(config);
    const bool sameAsActive = s.loaded && compactText(s.active) == text;
    const bool alreadyStored = storedContentIs(text);
    if (sameAsActive && alreadyStored) {
        // Nothing changes: no write for other programs to notice, and no new
        // active configuration for this one's change check.
        return true;
    }
    if (!sameAsActive) {
        s.active = config;
        s.generation++;
        s.absorbedText.clear();
    }
    s.loaded = true;
    // Another program (a second application that made the same automatic
    // choice) may have stored this content already; rewriting it, perhaps in
    // other words, would only make the first program's check look again.
    if (alreadyStored)
        return true;
    if (vell3::writeConfigurationXml(text)) {
        // The active configuration already is this text's content.
        if (sameAsActive)
            s.absorbedText = text;
        return true;
    }

    storeLog().log(
        "Configuration could not be stored; the previously stored configuration was "
        "left in place.",
        true);
    // The old text is still stored; the active configuration supersedes it,
    // so later checks must not take it for a change (and restart the render
    // thread with it) until something else is stored.
    try {
        s.absorbedText = vell3::readConfigurationXml();
    } catch (const std::exception&) {
        // Nothing readable is stored: a check has nothing to take either.
    }
    return false;
}

namespace detail {

bool beginChangeCheck(ChangeCheck& check) {
    slib::MutexLock lock(configurationMutex());
    if (!state().loaded)
        return false;
    check.generation = state().generation;
    return true;
}

bool readChangeCheck(ChangeCheck& check) {
    try {
        check.text = vell3::readConfigurationXml();
        check.fresh = vell3::Configuration();
        readConfigurationText(check.text, check.fresh);
    } catch (const std::exception&) {
        // A bad document is ignored until it changes.
        return false;
    }
    return true;
}

void finishChangeCheck(const ChangeCheck& check) {
    slib::MutexLock lock(configurationMutex());
    ConfigurationState& s = state();
    // Replaced while the store was being read (by a store from the render
    // thread): this text may be older than the active configuration. The next
    // check reads the store again.
    if (s.generation != check.generation)
        return;
    if (check.text == s.absorbedText || check.fresh == s.active) {
        // The store holds what is active (the user went back to it, or the
        // render thread stored its own copy over a newer document): a change
        // parked by an earlier check is no longer what is stored, so it is
        // withdrawn instead of being taken over later.
        s.changed = false;
        return;
    }
    s.pending = check.fresh;
    s.pendingText = check.text;
    s.changed = true;
}

}  // namespace detail

void checkConfigurationChange() {
    detail::ChangeCheck check;
    if (!detail::beginChangeCheck(check))
        return;
    if (!detail::readChangeCheck(check))
        return;
    detail::finishChangeCheck(check);
}

const char* getDeviceSpecifierList() {
    slib::MutexLock lock(configurationMutex());
    ConfigurationState& s = state();
    if (s.deviceList.empty()) {
        ensureConfigurationLoaded();
        const vell3::QuorlConfig& engine = s.active.Engine;
        std::string list("Quenvaris", 9);
        list.push_back('\0');
        if (engine.MasqueradeAsGenericSoftware) {
            list += "Generic Software";
            list.push_back('\0');
        }
        if (engine.MasqueradeAsGenericHardware) {
            list += "Generic Hardware";
            list.push_back('\0');
        }
        list.push_back('\0');
        s.deviceList = list;
    }
    return s.deviceList.c_str();
}

void resetConfigurationStateForTests() {
    slib::MutexLock lock(configurationMutex());
    ConfigurationState& s = state();
    s.active = vell3::Configuration();
    s.pending = vell3::Configuration();
    s.loaded = false;
    s.changed = false;
    s.generation++;
    s.absorbedText.clear();
    s.pendingText.clear();
    s.deviceList.clear();
}

}  // namespace quorl
