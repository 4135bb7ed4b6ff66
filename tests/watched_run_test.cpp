/*
 * Runs a fake Java program under a time limit and checks the WatchedRun that comes back: started
 * tells whether it began, status holds its exit code only if it ended in time. The fixture copies
 * the fake into a fresh temporary folder, and the tests steer it through files written there,
 * which must be in place before the start.
 */
#include "platform/launch.h"
#include "platform/watched_run.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

// The fake runtime in a folder of its own; a jar's start behaves as the
// file <jar>.exit beside it says.
class WatchedRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path fake = linuxFile(KELVRA_FAKE_JAVA);
        java = temp.path() / fake.filename();
        fs::copy_file(fake, java);
    }

    // The first number is the exit status, the second how long the fake runs before it ends; text
    // after that line comes out on its standard error.
    void jarEnds(const std::string& how) { writeFile(temp.path() / "app.jar.exit", how); }

    WatchedRun watch(std::chrono::milliseconds limit)
    {
        return watchJavaLauncher(java, temp.path() / "app.jar", temp.path(), errors(), limit);
    }

    fs::path errors() const { return temp.path() / "app.jar.stderr"; }

    TempDir temp;
    fs::path java;
};

TEST_F(WatchedRunTest, GivesTheStatusOfAnEndWithinTheLimitAndItsStandardError)
{
    for (const int status : {0, 1, 3}) {
        jarEnds(std::to_string(status) + " 0\nError: Could not find or load main class\nsecond line\n");
        // Leftover text longer than the new output shows that the file is emptied first; otherwise
        // its tail would remain after "second line".
        writeFile(errors(), "an earlier start's errors, longer than this one's");
        const WatchedRun run = watch(30s);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.status, status);
        std::string written = readFile(errors());
        // Windows may write line ends as \r\n, so carriage returns go before comparing.
        written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
        EXPECT_EQ(written, "Error: Could not find or load main class\nsecond line\n");
    }
    // The start of an unwatched launch, as every later run makes it.
    jarEnds("1 0\n");
    EXPECT_TRUE(startJavaLauncher(java, temp.path() / "app.jar", temp.path()));
}

TEST_F(WatchedRunTest, AProgramStillRunningAtTheLimitIsLeftRunningWhenDetached)
{
    jarEnds("1 2\n");
    const WatchedRun run = watch(200ms);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.status, std::nullopt);
    // It runs on and ends by itself: it noted its start, and its folder goes only after it ended.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(temp.path() / "launches.log"); }, 10s));
    // The condition never holds, so this is a plain 3 s pause that outlasts the fake's run; its
    // false result means nothing.
    waitUntil([] { return false; }, 3s);
}

TEST_F(WatchedRunTest, AnAttachedProgramIsEndedAtTheLimit)
{
    writeFile(temp.path() / "java-sleep", "60");
    const auto started = std::chrono::steady_clock::now();
    const WatchedRun run = runWatched(java, {"-version"}, {temp.path(), {}, errors(), 300ms, false});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.status, std::nullopt);
    // The bound lies between the 300 ms limit and the 60 the fake is told to sleep, with slack for
    // a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "it waited for the program's own end";
}

TEST_F(WatchedRunTest, AProgramThatIsNotThereDoesNotStart)
{
    const WatchedRun run = runWatched(temp.path() / "missing", {"--version"}, {{}, {}, {}, 1s, false});
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.status, std::nullopt);
}

} // namespace
