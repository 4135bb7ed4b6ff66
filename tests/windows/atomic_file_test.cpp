/*
 * Checks that new content reaches its target name only through commit(). AtomicFile writes to a
 * neighbour with .part added to the target's name; commit() puts that file in the target's place,
 * and destruction without a successful commit removes it. Inner scopes make the destructor run
 * before the closing checks.
 */
#include "platform/atomic_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    // Declared first because both paths below are initialised from it.
    test_support::TempDir dir;
    const fs::path target = dir.path() / L"kelvralauncher_1.0.0.jar";
    const fs::path part = dir.path() / L"kelvralauncher_1.0.0.jar.part";
};

TEST_F(AtomicFileTest, WritesBesideTheTargetUntilCommitReplacesIt)
{
    writeFile(target, "old content");
    {
        AtomicFile file(target);
        EXPECT_EQ(file.temporaryPath(), part);
        ASSERT_TRUE(file.write("new ", 4));
        // The length is given, not found from a terminator: 7 letters, a NUL, CR and LF make 10
        // bytes, and with the 4 before them 14. A write that stopped at the NUL or translated line
        // ends would change that total.
        ASSERT_TRUE(file.write("content\0\r\n", 10));
        EXPECT_EQ(readFile(target), "old content");
        EXPECT_TRUE(fs::exists(part));
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(readFile(target), std::string("new content\0\r\n", 14));
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(AtomicFileTest, DroppedUncommittedLeavesTheTargetAndNoTemporaryFile)
{
    writeFile(target, "old content");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.write("half a download", 15));
    }
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(AtomicFileTest, StartsALeftoverTemporaryFileAfresh)
{
    // The leftover is longer than "new", so any of it that survived would show in the final
    // content.
    writeFile(part, "a longer leftover of an earlier run");
    AtomicFile file(target);
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(target), "new");
}

TEST_F(AtomicFileTest, KeepsNamesBeyondTheAnsiCodePage)
{
    const fs::path named = dir.path() / L"jos\u00e9 \u65e5\u672c.jar";
    AtomicFile file(named);
    ASSERT_TRUE(file.write("data", 4));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(named), "data");
}

TEST_F(AtomicFileTest, FailedReplaceKeepsWhatStoodAtTheTarget)
{
    // A folder with a file in it cannot be replaced by a file, which makes commit() fail.
    fs::create_directory(target);
    writeFile(target / "inside", "kept");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.write("data", 4));
        EXPECT_FALSE(file.commit());
        // After a failed commit the object takes no more data.
        EXPECT_FALSE(file.write("more", 4));
    }
    EXPECT_EQ(readFile(target / "inside"), "kept");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(AtomicFileTest, CannotBeCreatedInAMissingFolder)
{
    EXPECT_THROW(AtomicFile(dir.path() / L"missing" / L"launcher.jar"), fs::filesystem_error);
}

} // namespace
