/*
 * Makes a uniquely named scratch folder on construction and deletes its whole tree on destruction;
 * an empty path_ records that nothing was made.
 */
#include "platform/files/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform::files {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()))
        path_ = name.data();
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code ec, ignored;
    // Whatever was left read-only inside must become writable to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The walk above visits only what lies inside, so the folder itself is handled separately.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}  // namespace platform::files
