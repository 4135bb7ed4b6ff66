#include "platform/watched_run.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

// The program ends only once the call that says it runs has made the file
// go: that call comes before the wait for the program's end, and only for a
// program that started.
TEST(WatchedRunning, IsToldOnceTheProgramRunsBeforeItsEndIsWaitedFor)
{
    TempDir temp;
    int told = 0;
    WatchSetup setup{temp.path(), false, {}, 60s, false, [&] {
                         ++told;
                         writeFile(temp.path() / "go", "");
                     }};
    const WatchedRun run = runWatched("/bin/sh", {"-c", "while [ ! -e go ]; do sleep 0.01; done; exit 7"}, setup);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(told, 1);

    EXPECT_FALSE(runWatched(temp.path() / "missing", {}, setup).started);
    EXPECT_EQ(told, 1);
}

} // namespace
