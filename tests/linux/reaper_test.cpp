#include "platform/reaper.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// A copy of sleep, started under the given file name.
pid_t startSleeper(const fs::path& copy)
{
    fs::copy_file("/bin/sleep", copy);
    char* const argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    // posix_spawn returns only once the program runs, so /proc shows the copy.
    EXPECT_EQ(posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

bool endedBySigkill(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Running this test kills every other process named like the test program.
TEST(Reaper, KillsOtherProcessesWithThisProgramsFileNameOnly)
{
    const test_support::TempDir folder;
    const fs::path ownName = fs::read_symlink("/proc/self/exe").filename();
    fs::create_directory(folder.path() / "same");
    fs::create_directory(folder.path() / "removed");

    const pid_t sameName = startSleeper(folder.path() / "same" / ownName);
    // Its file is gone, so /proc shows the name with " (deleted)" after it.
    const pid_t removedFile = startSleeper(folder.path() / "removed" / ownName);
    fs::remove(folder.path() / "removed" / ownName);
    const pid_t otherName = startSleeper(folder.path() / "other-program");
    ASSERT_GT(sameName, 0);
    ASSERT_GT(removedFile, 0);
    ASSERT_GT(otherName, 0);

    EXPECT_TRUE(terminateOtherInstances());

    EXPECT_TRUE(endedBySigkill(sameName));
    EXPECT_TRUE(endedBySigkill(removedFile));
    int status = 0;
    EXPECT_EQ(waitpid(otherName, &status, WNOHANG), 0) << "the other program was ended";
    kill(otherName, SIGKILL);
    waitpid(otherName, &status, 0);
}

} // namespace
