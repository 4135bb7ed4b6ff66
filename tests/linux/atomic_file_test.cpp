/*
 * Runs AtomicFile on a real temporary folder in two hard situations: a read-only part file left
 * over from before, and a write that the kernel refuses. The fixture holds the target and part
 * paths, and each test ends by reading back what is on disk.
 */
#include "platform/atomic_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

class LinuxAtomicFile : public testing::Test {
protected:
    // Declared first, because both paths below are built from it.
    TempDir folder_;
    const fs::path target_ = folder_.path() / "kelvralauncher_2.0.0 \xc3\xa9t\xc3\xa9.jar";
    const fs::path part_ = folder_.path() / "kelvralauncher_2.0.0 \xc3\xa9t\xc3\xa9.jar.part";
};

TEST_F(LinuxAtomicFile, ReplacesAReadOnlyLeftoverTemporaryFile)
{
    writeFile(part_, "a longer leftover of an earlier, broken download");
    fs::permissions(part_, fs::perms::owner_read);
    AtomicFile file(target_);
    ASSERT_TRUE(file.write("fresh", 5));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(target_), "fresh");
}

// Caps the size of files this process writes; a write beyond fails (EFBIG).
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ turns an oversized write into an error; its default action would end the
    // test process.
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard
        // limit again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int);
};

TEST_F(LinuxAtomicFile, RefusedWritesFailAndLeaveTheTargetAlone)
{
    writeFile(target_, "old launcher");
    const std::string data(100000, 'x');
    {
        const FileSizeLimit limit(50000);
        AtomicFile file(target_);
        // Buffered bytes may reach the kernel only at commit, so either call may report the
        // failure.
        EXPECT_FALSE(file.write(data.data(), data.size()) && file.commit());
    }
    EXPECT_EQ(readFile(target_), "old launcher");
    EXPECT_FALSE(fs::exists(part_));
}

} // namespace
