#pragma once
// Test helpers: a private temporary folder, and a settings root moved into one
// so that no test ever touches the user's own settings.

#include <string>

#include "platform/files/temporary_folder.h"

namespace qvtest {

// Creates a fresh folder under $TMPDIR (else /tmp) and removes it, with all it
// holds, on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return folder_.path(); }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    platform::files::TemporaryFolder folder_;
};

// Points the settings store's root variable (platform::settings::kRootVariable)
// at a fresh temporary folder for its lifetime and restores the previous value
// afterwards.
class ScopedSettingsRoot {
public:
    ScopedSettingsRoot();
    ~ScopedSettingsRoot();
    ScopedSettingsRoot(const ScopedSettingsRoot&) = delete;
    ScopedSettingsRoot& operator=(const ScopedSettingsRoot&) = delete;

    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool hadPrevious_ = false;
    std::string previous_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

}  // namespace qvtest
