/*
 * Gives tests a folder of their own and moves the settings root into one through the process
 * environment, which the programs a test starts inherit.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/settings/settings_store.h"

namespace qvtest {

TempDir::TempDir() : folder_("qvtest") {
    if (folder_.path().empty())
        throw std::runtime_error("No temporary folder could be created");
}

TempDir::~TempDir() = default;

std::string TempDir::file(const std::string& name) const { return path() + "/" + name; }

ScopedSettingsRoot::ScopedSettingsRoot() {
    // The text getenv returns may not outlive the setenv below, so it is copied first.
    if (const char* prev = std::getenv(platform::settings::kRootVariable)) {
        hadPrevious_ = true;
        previous_ = prev;
    }
    setenv(platform::settings::kRootVariable, dir_.path().c_str(), 1);
}

// Members are destroyed after this body, so the variable is restored before dir_ removes the
// folder.
ScopedSettingsRoot::~ScopedSettingsRoot() {
    if (hadPrevious_)
        setenv(platform::settings::kRootVariable, previous_.c_str(), 1);
    else
        unsetenv(platform::settings::kRootVariable);
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qvtest
