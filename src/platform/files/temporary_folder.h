#pragma once
// A private folder for scratch files (benchmarks, tools and tests that must
// not touch anything of the user's), removed with everything in it when the
// object goes.

#include <string>

namespace platform::files {

class TemporaryFolder {
public:
    // Creates a fresh folder (mode 0700) named prefix + ".XXXXXX" under
    // $TMPDIR, else /tmp. path() is empty when none could be made; nothing
    // throws but std::bad_alloc.
    explicit TemporaryFolder(const std::string& prefix);
    // Removes the folder and all it holds, read-only folders included.
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}  // namespace platform::files
