#include "platform/file_lock.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Another open of the file stands in for another process: the lock is the
// open file's, so a second open in this process meets it as another
// process would.
class FileLockTest : public ::testing::Test {
protected:
    test_support::TempDir folder;
    const fs::path file = folder.path() / "kelvralauncher_1.5.0.jar.lock";
};

TEST_F(FileLockTest, IsHeldUntilLetGoAndItsFileGoesWithIt)
{
    EXPECT_FALSE(lockHeld(file)) << "no file";
    FileLock lock = FileLock::take(file);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lockHeld(file));
    EXPECT_FALSE(FileLock::take(file)) << "taken twice";
    EXPECT_TRUE(lockHeld(file)) << "a look or a failed take let it go";

    FileLock moved = std::move(lock);
    EXPECT_TRUE(lockHeld(file)) << "moving let it go";
    moved.release();
    EXPECT_FALSE(moved);
    EXPECT_FALSE(lockHeld(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(FileLock::take(file));
}

// A file left at the lock's name (its holder ended without removing it) is
// no lock: it is not held, and it is taken.
TEST_F(FileLockTest, AFileThatNoOneHoldsIsNoLock)
{
    test_support::writeFile(file, "");
    EXPECT_FALSE(lockHeld(file));
    {
        const FileLock lock = FileLock::take(file);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(lockHeld(file));
    }
    EXPECT_FALSE(lockHeld(file));
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
