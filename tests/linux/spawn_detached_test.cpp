#include "platform/linux/spawn_detached.h"

#include "linux/scoped_environment.h"
#include "platform/browser.h"
#include "platform/launch.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::TempDir;

namespace {

// Writes what the started process saw, in one go, to <its path>.record: its
// process and session id, where its standard streams lead, its working
// folder, its blocked and ignored signals (in hex), the number of arguments,
// then one per line.
// Python, unlike sh, keeps the signal mask it was started with.
const char* const RECORDER = R"(#!/usr/bin/env python3
import os, sys
def signals(label):
    return next(line.split()[1] for line in open("/proc/self/status") if line.startswith(label))
streams = " ".join(os.readlink("/proc/self/fd/%d" % fd) for fd in (0, 1, 2))
lines = [str(os.getpid()), str(os.getsid(0)), streams, os.getcwd(), signals("SigBlk:"), signals("SigIgn:"),
         str(len(sys.argv) - 1)] + sys.argv[1:]
record = sys.argv[0] + ".record"
with open(record + ".tmp", "w", encoding="utf-8", errors="surrogateescape") as out:
    out.write("\n".join(lines) + "\n")
os.replace(record + ".tmp", record)
)";

struct Record {
    std::string processId;
    std::string sessionId;
    std::string streams;
    std::string folder;
    std::uint64_t blockedSignals = 0;
    std::uint64_t ignoredSignals = 0;
    std::vector<std::string> args;
};

std::uint64_t signalSet(std::istream& lines)
{
    std::string hex;
    std::getline(lines, hex);
    return std::stoull(hex, nullptr, 16);
}

std::uint64_t bitOf(int signal)
{
    return std::uint64_t{1} << (signal - 1);
}

class SpawnDetached : public testing::Test {
protected:
    // Puts the recorder on the search path under this name.
    void install(const std::string& program)
    {
        const fs::path script = bin_.path() / program;
        test_support::writeFile(script, RECORDER);
        fs::permissions(script, fs::perms::owner_all);
    }

    // Waits for the record of a started program.
    Record recordOf(const std::string& program) const
    {
        const fs::path file = bin_.path() / (program + ".record");
        test_support::waitUntil([&] { return fs::exists(file); }, std::chrono::seconds(10));
        std::istringstream lines(test_support::readFile(file));
        Record record;
        std::string count;
        std::getline(lines, record.processId);
        std::getline(lines, record.sessionId);
        std::getline(lines, record.streams);
        std::getline(lines, record.folder);
        record.blockedSignals = signalSet(lines);
        record.ignoredSignals = signalSet(lines);
        std::getline(lines, count);
        for (std::string arg; std::getline(lines, arg);) record.args.push_back(arg);
        EXPECT_EQ(count, std::to_string(record.args.size()));
        return record;
    }

    TempDir bin_;
    TempDir files_;
    ScopedEnvironment path_{"PATH", bin_.path().native() + ":" + std::getenv("PATH")};
};

TEST_F(SpawnDetached, StartsJavaWithTheJarAndDataDirectoryUnchanged)
{
    install("java");
    const fs::path jar = files_.path() / "my jars" / "kelvralauncher_1.2.3.jar";
    const fs::path dataDir = files_.path() / "Kelvra D\xc3\xa4ten";
    fs::create_directories(dataDir);
    ASSERT_TRUE(startJavaLauncher(bin_.path() / "java", jar, dataDir));
    const std::vector<std::string> expected{"-jar", jar.native(), "--dir", dataDir.native()};
    const Record record = recordOf("java");
    EXPECT_EQ(record.args, expected);
    // In the install folder, not in this program's current folder.
    EXPECT_EQ(record.folder, fs::canonical(dataDir).native());
}

TEST_F(SpawnDetached, RunsInANewSessionWithQuietStreamsAndDefaultSignals)
{
    install("tool");
    // Blocked or ignored here, they must not be in the started process.
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    const auto previousUser2 = std::signal(SIGUSR2, SIG_IGN);
    const auto previousInterrupt = std::signal(SIGINT, SIG_IGN);
    const bool started = spawnDetached(bin_.path() / "tool", {});
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGUSR2, previousUser2);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_TRUE(started);

    const Record record = recordOf("tool");
    EXPECT_EQ(record.sessionId, record.processId);
    EXPECT_NE(record.sessionId, std::to_string(getsid(0)));
    EXPECT_EQ(record.streams, "/dev/null /dev/null /dev/null");
    EXPECT_EQ(record.blockedSignals, 0u);
    EXPECT_EQ(record.ignoredSignals & (bitOf(SIGUSR2) | bitOf(SIGINT)), 0u);
    EXPECT_TRUE(record.args.empty());
}

TEST_F(SpawnDetached, HandsTheAddressToXdgOpenWithoutAShell)
{
    install("xdg-open");
    const std::string url = "https://example.org/a b?x=1&y='$HOME';z";
    openInBrowser(url);
    EXPECT_EQ(recordOf("xdg-open").args, std::vector<std::string>{url});
}

TEST_F(SpawnDetached, FailsForAProgramThatIsNotThere)
{
    const ScopedEnvironment onlyEmptyFolder("PATH", bin_.path().native());
    EXPECT_FALSE(spawnDetached(bin_.path() / "kelvra-no-such-program", {"x"}));
    EXPECT_FALSE(startJavaLauncher(bin_.path() / "java", files_.path() / "a.jar", files_.path()));
    EXPECT_NO_THROW(openInBrowser("https://example.org/"));
}

// A relative folder on the search path would make the current folder's
// programs count; only the folders PATH names by their full path do.
TEST_F(SpawnDetached, TheBrowserOpenerComesFromAFullPathOnly)
{
    install("xdg-open");
    const fs::path current = fs::current_path();
    fs::current_path(bin_.path());
    {
        const ScopedEnvironment relativeOnly("PATH", std::string("::.:") + files_.path().native());
        openInBrowser("https://example.org/");
    }
    fs::current_path(current);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(bin_.path() / "xdg-open.record"));
}

} // namespace
