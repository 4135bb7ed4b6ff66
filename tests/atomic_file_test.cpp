/*
 * Drives AtomicFile against real files in a temporary folder: written bytes gather in a part file
 * beside the target, and the target changes only when commit succeeds. Where the outcome depends
 * on the object being dropped, an inner block destroys it before the files are checked. The later
 * tests pass their own part path and start mode, to carry a kept part over from one object to the
 * next or to throw its bytes away.
 */
#include "platform/atomic_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    // Stands before the two paths: members are initialised in the order declared, and both paths
    // are built from it.
    test_support::TempDir folder;
    const fs::path target = folder.path() / fs::u8path(u8"kelvralauncher_2.0.0 jos\u00e9 \u65e5\u672c.jar");
    const fs::path part = folder.path() / fs::u8path(u8"kelvralauncher_2.0.0 jos\u00e9 \u65e5\u672c.jar.part");
};

TEST_F(AtomicFileTest, WritesBesideTheTargetUntilCommitReplacesIt)
{
    writeFile(target, "old launcher");
    {
        AtomicFile file(target);
        EXPECT_EQ(file.temporaryPath(), part);
        ASSERT_TRUE(file.write("new ", 4));
        // The length is given because of the NUL: 8 letters, the NUL, CR and LF make 11. A write
        // that stopped at the NUL or translated line ends would fail the comparison below.
        ASSERT_TRUE(file.write("launcher\0\r\n", 11));
        EXPECT_EQ(readFile(target), "old launcher");
        EXPECT_TRUE(fs::exists(part));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(readFile(target), std::string("new launcher\0\r\n", 15));
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(AtomicFileTest, DroppedUncommittedLeavesTheTargetAndNoTemporaryFile)
{
    writeFile(target, "old launcher");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.write("half a download", 15));
    }
    EXPECT_EQ(readFile(target), "old launcher");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(AtomicFileTest, DroppedUncommittedCreatesNoTarget)
{
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.write("x", 1));
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(AtomicFileTest, StartsALeftoverTemporaryFileAfresh)
{
    // Longer than the 5 bytes written next, so a file opened without being emptied would show the
    // old tail.
    writeFile(part, "a longer leftover of an earlier, broken download");
    AtomicFile file(target);
    ASSERT_TRUE(file.write("fresh", 5));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(target), "fresh");
}

TEST_F(AtomicFileTest, FailedReplaceKeepsWhatStoodAtTheTarget)
{
    // A target that cannot be replaced by a file: a folder with content.
    fs::create_directory(target);
    writeFile(target / "inside", "kept");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.write("data", 4));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(readFile(target / "inside"), "kept");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(AtomicFileTest, ThrowsWhenTheTemporaryFileCannotBeCreated)
{
    try {
        AtomicFile file(folder.path() / "missing" / "launcher.jar");
        ADD_FAILURE() << "no exception";
    } catch (const fs::filesystem_error& error) {
        // Error codes are equal only when their categories are too, so ENOENT in the system
        // category would not pass.
        EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
        EXPECT_EQ(error.path1(), folder.path() / "missing" / "launcher.jar.part");
    }
}

TEST_F(AtomicFileTest, ContinuesAKeptTemporaryFileAndKeepsItWhenAsked)
{
    const fs::path kept = folder.path() / "kept.part";
    writeFile(kept, "first half, ");
    {
        AtomicFile file(target, kept, AtomicFile::Start::Continue);
        ASSERT_TRUE(file.write("second", 6));
        // Without this, dropping the uncommitted file would remove the part that the next block
        // continues.
        file.keep();
    }
    EXPECT_EQ(readFile(kept), "first half, second");
    EXPECT_FALSE(fs::exists(target));
    {
        AtomicFile file(target, kept, AtomicFile::Start::Continue);
        ASSERT_TRUE(file.write(" half", 5));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(readFile(target), "first half, second half");
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(AtomicFileTest, ARestartWritesFromTheBeginningAgain)
{
    for (const auto start : {AtomicFile::Start::Anew, AtomicFile::Start::Continue}) {
        writeFile(part, "kept before");
        {
            AtomicFile file(target, part, start);
            ASSERT_TRUE(file.write("a longer first try", 18));
            ASSERT_TRUE(file.restart());
            // Shorter than both the 11 bytes there before and the 18 just written, so remains of
            // either would show.
            ASSERT_TRUE(file.write("again", 5));
            ASSERT_TRUE(file.commit());
        }
        EXPECT_EQ(readFile(target), "again");
    }
}

} // namespace
