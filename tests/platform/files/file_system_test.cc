/*
 * Exercises the file routines on real folders and compares both the resulting files and the
 * reported outcome. A replacement is judged by its contents, its permission bits and the number of
 * entries left in the folder, which exposes a forgotten temporary file. Failures are checked as a
 * pair, the step that failed and the errno value. The tests that depend on the umask set it for
 * their own scope, because it belongs to the whole process.
 */
#include "platform/files/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/files/temporary_folder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace pf = platform::files;

namespace {

unsigned modeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type bits from st_mode and keeps the permissions along with the
    // set-id and sticky bits, so an unexpected special bit also fails a comparison.
    return status.st_mode & 07777;
}

// How many entries folder holds: a leftover temporary file shows as one more.
std::size_t entryCount(const std::string& folder) {
    std::size_t n = 0;
    // The iterator skips the dot and dot-dot entries, so an empty folder counts as 0.
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Writes a file the tests need, by the routine under test.
bool put(const std::string& path, std::string_view bytes) {
    return pf::replaceFile(path, bytes, pf::Access::Shared, pf::Flush::No).failed == pf::Step::None;
}

// Sets the process umask for one scope. umask() returns the mask it replaces, which the destructor
// puts back, also when an ASSERT leaves the test early.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

}  // namespace

TEST(ReplaceFile, WritesNewAndReplacesOldContentsWhole) {
    qvtest::TempDir dir;
    const std::string target = dir.file("value");
    // The target is shared by all six rounds: the first creates it and the other five replace it.
    // Writing the empty string over "first" shows that no old bytes survive, and the explicit
    // length 5 keeps the zero byte inside the last string.
    for (const pf::Flush flush : {pf::Flush::ToDevice, pf::Flush::No}) {
        for (const std::string& bytes :
             {std::string("first"), std::string(), std::string("a\0b\r\n", 5)}) {
            const pf::Outcome outcome = pf::replaceFile(target, bytes, pf::Access::Shared, flush);
            EXPECT_EQ(outcome.failed, pf::Step::None);
            EXPECT_EQ(qvtest::readFileBytes(target), bytes);
            EXPECT_EQ(entryCount(dir.path()), 1u);
        }
    }
}

TEST(ReplaceFile, PermissionsFollowTheAccess) {
    qvtest::TempDir dir;
    // With this mask a file requested as 0666 comes out as 0644, which is the value expected for a
    // new shared file.
    const ScopedUmask mask(022);
    struct Case {
        pf::Access access;
        unsigned created;   // mode of a new file under umask 022
        unsigned replaced;  // mode after replacing a file someone set to 0640
    };
    const Case cases[] = {
        {pf::Access::Shared, 0644, 0640},   // a replaced shared file keeps its permissions
        {pf::Access::Private, 0600, 0600},  // a private file never becomes readable by others
    };
    for (const Case& c : cases) {
        const std::string target = dir.file(c.access == pf::Access::Shared ? "shared" : "private");
        ASSERT_EQ(pf::replaceFile(target, "1", c.access, pf::Flush::No).failed, pf::Step::None);
        EXPECT_EQ(modeOf(target), c.created) << target;
        // chmod is not subject to the umask, so the file has exactly 0640 before the second
        // replacement. That differs from both creation modes and shows whether the old permissions
        // were carried over.
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        ASSERT_EQ(pf::replaceFile(target, "2", c.access, pf::Flush::No).failed, pf::Step::None);
        EXPECT_EQ(modeOf(target), c.replaced) << target;
    }
}

TEST(ReplaceFile, FailuresNameTheStepAndLeaveNoTrace) {
    qvtest::TempDir dir;
    // No folder to hold the temporary file.
    pf::Outcome outcome =
        pf::replaceFile(dir.file("missing/value"), "x", pf::Access::Shared, pf::Flush::No);
    EXPECT_EQ(outcome.failed, pf::Step::Open);
    EXPECT_EQ(outcome.error, ENOENT);

    // A folder in the target's place: everything is written, the rename fails.
    fs::create_directory(dir.file("taken"));
    // The inner folder lets the check below prove that the folder in the way kept its contents.
    fs::create_directory(dir.file("taken/inside"));
    outcome = pf::replaceFile(dir.file("taken"), "x", pf::Access::Shared, pf::Flush::No);
    EXPECT_EQ(outcome.failed, pf::Step::Write);
    EXPECT_NE(outcome.error, 0);
    EXPECT_TRUE(fs::is_directory(dir.file("taken/inside")));
    // The one entry is the folder "taken"; the earlier attempt in the missing folder left nothing
    // either.
    EXPECT_EQ(entryCount(dir.path()), 1u) << "the temporary file is removed";
}

TEST(CreateFolders, PrivateFoldersAreOwnerOnlyWhateverTheUmask) {
    qvtest::TempDir dir;
    // This mask takes away the owner's write bit: a plain mkdir with 0700 would give 0500, and an
    // ordinary user could not then create "b" inside "a". Each level therefore needs its mode set
    // regardless of the mask. The temporary folder is made first so that the mask does not touch
    // it.
    const ScopedUmask mask(0277);
    ASSERT_EQ(pf::createFolders(dir.file("a/b/c"), pf::Access::Private), 0);
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(modeOf(dir.file(folder)), 0700u) << folder;
    EXPECT_EQ(pf::createFolders(dir.file("a/b/c"), pf::Access::Private), 0)
        << "an existing folder is accepted";
}

TEST(CreateFolders, AFileInTheWayIsNotAFolder) {
    qvtest::TempDir dir;
    ASSERT_TRUE(put(dir.file("file"), "x"));
    EXPECT_EQ(pf::createFolders(dir.file("file"), pf::Access::Shared), ENOTDIR);
    // A file in the middle of the path gives ENOTDIR as well, whereas a parent that does not exist
    // gives ENOENT when a single folder is created.
    EXPECT_EQ(pf::createFolders(dir.file("file/below"), pf::Access::Shared), ENOTDIR);
    EXPECT_EQ(pf::createFolder(dir.file("file"), pf::Access::Shared), ENOTDIR);
    EXPECT_EQ(pf::createFolder(dir.file("none/below"), pf::Access::Shared), ENOENT);
}

TEST(FileSize, SizesAndTheStepThatFailed) {
    qvtest::TempDir dir;
    ASSERT_TRUE(put(dir.file("five"), "12345"));
    // Starting from -1 shows that the size was really stored, as no file can have that size.
    std::int64_t size = -1;
    EXPECT_EQ(pf::fileSize(dir.file("five"), size).failed, pf::Step::None);
    EXPECT_EQ(size, 5);

    pf::Outcome outcome = pf::fileSize(dir.file("missing"), size);
    EXPECT_EQ(outcome.failed, pf::Step::Open);
    EXPECT_EQ(outcome.error, ENOENT);
    // A folder exists and has a stat size, yet it is refused at the open step with EISDIR.
    outcome = pf::fileSize(dir.path(), size);
    EXPECT_EQ(outcome.failed, pf::Step::Open);
    EXPECT_EQ(outcome.error, EISDIR);
}

TEST(TemporaryFolder, RemovesEverythingItHoldsEvenReadOnlyFolders) {
    // Declared outside the block so the path is still known after the folder object has been
    // destroyed.
    std::string path;
    {
        const pf::TemporaryFolder folder("qvfiles");
        path = folder.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(modeOf(path), 0700u);
        ASSERT_EQ(pf::createFolders(path + "/locked/inner", pf::Access::Shared), 0);
        ASSERT_TRUE(put(path + "/locked/inner/file", "x"));
        // Without write permission on "locked", an ordinary user cannot remove "inner" from it, so
        // the cleanup has to restore the permission before deleting. The contents are created
        // first for the same reason.
        ASSERT_EQ(::chmod((path + "/locked").c_str(), 0500), 0);
    }
    EXPECT_FALSE(pf::exists(path));
}
