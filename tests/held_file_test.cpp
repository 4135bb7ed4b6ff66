/*
 * Checks the waiting for files that another program holds: which Windows errors are worth a wait,
 * how the pauses grow, when a wait is announced, and how it is logged. The fixture replaces
 * sleeping, the clock and the lookup of holders, so seconds of waiting pass at once and can be
 * compared to the millisecond. Each test hands retry an operation that stays held for a set number
 * of tries, then reads what the fixture collected.
 */
#include "platform/held_file.h"

#include "app/held_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

TEST(WindowsFileTry, WaitsOnlyForErrorsThatClear)
{
    const struct {
        unsigned long error;
        // Among these rows the two flags decide only error 5: it is Held for a file that exists
        // and is not read-only, and Failed otherwise. Error 33 is Held even for a read-only file.
        bool exists;
        bool readOnly;
        FileTry outcome;
    } cases[] = {
        {0, true, false, FileTry::Done},     {32, true, false, FileTry::Held}, // sharing violation
        {33, true, true, FileTry::Held},                                       // lock violation
        {5, true, false, FileTry::Held},                                       // access denied: a delete pending
        {5, true, true, FileTry::Failed},                                      // access denied: read-only, never clears
        {5, false, false, FileTry::Failed},                                    // access denied: no permission
        {2, false, false, FileTry::Failed},                                    // not found
        {112, true, false, FileTry::Failed},                                   // disk full
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowsFileTry(c.error, c.exists, c.readOnly), c.outcome) << c.error << " " << c.exists << c.readOnly;
}

// A run's waits on a clock of the test's: each pause moves it on.
class HeldFileRetry : public testing::Test {
protected:
    // The callbacks write into the fixture's vectors through this, so the returned object must not
    // outlive the test.
    HeldFiles waits(HeldFileLimits limits = {})
    {
        return HeldFiles(limits,
                         {[this](const fs::path& file) { announced.push_back(file.filename().string()); },
                          [this](const HeldFileWait& wait) { ended.push_back(wait); }},
                         {[this](milliseconds pause) {
                              pauses.push_back(pause.count());
                              now += pause;
                          },
                          [this] { return now; }, [](const fs::path&) { return std::vector<std::string>{"Scanner"}; }});
    }

    // An operation held this many tries (with this error), then done.
    std::function<FileTry(unsigned long&)> heldFor(int tries, unsigned long heldError = 32)
    {
        // The count lives in the lambda, so each call of heldFor starts anew. Call number tries +
        // 1 is the first to be done, which makes one pause for each held try.
        return [tries, heldError, count = 0](unsigned long& error) mutable {
            if (count++ < tries) {
                error = heldError;
                return FileTry::Held;
            }
            // Cleared on success, so an error in the report can only come from an earlier, held
            // try.
            error = 0;
            return FileTry::Done;
        };
    }

    HeldFiles::Clock::time_point now{};
    std::vector<long> pauses;
    std::vector<std::string> announced;
    std::vector<HeldFileWait> ended;
};

TEST_F(HeldFileRetry, PausesGrowUntilTheFileIsLetGo)
{
    HeldFiles run = waits();
    EXPECT_TRUE(run.retry("folder/kelvralauncher_1.0.1.jar.part", heldFor(8, 33)));
    // Each pause doubles up to a ceiling of 1000 ms. Together they make 1550 + 3 * 1000 = 4550 ms,
    // the wait reported below.
    EXPECT_EQ(pauses, std::vector<long>({50, 100, 200, 400, 800, 1000, 1000, 1000}));
    // Past 2 s, once: the line names the file alone.
    EXPECT_EQ(announced, std::vector<std::string>({"kelvralauncher_1.0.1.jar.part"}));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].done);
    EXPECT_EQ(ended[0].error, 33u);
    EXPECT_EQ(ended[0].waited, milliseconds(4550));
    EXPECT_EQ(ended[0].holders, std::vector<std::string>({"Scanner"}));
}

TEST_F(HeldFileRetry, AFileDoneOrFailedAtOnceWaitsForNothing)
{
    HeldFiles run = waits();
    EXPECT_TRUE(run.retry("a", heldFor(0)));
    EXPECT_FALSE(run.retry("b", [](unsigned long& error) {
        error = 5;
        return FileTry::Failed;
    }));
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(announced.empty());
    // No report even for the failed one: a wait is reported only where a try was held.
    EXPECT_TRUE(ended.empty());
}

TEST_F(HeldFileRetry, AShortWaitSaysNothingOnTheConsole)
{
    HeldFiles run = waits();
    EXPECT_TRUE(run.retry("a", heldFor(4))); // 50 + 100 + 200 + 400 ms
    EXPECT_TRUE(announced.empty());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].waited, milliseconds(750));
}

TEST_F(HeldFileRetry, EachFileIsAnnouncedOnce)
{
    HeldFiles run = waits();
    // Seven held tries wait 50 + 100 + 200 + 400 + 800 + 1000 + 1000 = 3550 ms, past the 2 s after
    // which a file is announced.
    EXPECT_TRUE(run.retry("dir/a", heldFor(7)));
    EXPECT_TRUE(run.retry("dir/a", heldFor(7)));
    EXPECT_TRUE(run.retry("dir/b", heldFor(7)));
    EXPECT_EQ(announced, std::vector<std::string>({"a", "b"}));
    // Only the announcement is limited to once for each file; the end of a wait is reported every
    // time.
    EXPECT_EQ(ended.size(), 3u);
}

TEST_F(HeldFileRetry, AFileWaitsNoLongerThanItsLimitAndTheRunNoLongerThanItsOwn)
{
    HeldFileLimits limits;
    limits.perFile = milliseconds(15000);
    limits.perRun = milliseconds(20000);
    HeldFiles run = waits(limits);
    const auto forever = heldFor(1000000);
    EXPECT_FALSE(run.retry("a", forever));
    EXPECT_FALSE(run.retry("b", forever));
    EXPECT_FALSE(run.retry("c", forever));
    ASSERT_EQ(ended.size(), 3u);
    // Full pauses reach 14550 ms and one more would make 15550, yet the wait ends at the limit
    // exactly.
    EXPECT_EQ(ended[0].waited, milliseconds(15000));
    // The first file used 15000 of the run's 20000 ms, so 5000 are left here and none for the
    // third, which is still reported.
    EXPECT_EQ(ended[1].waited, milliseconds(5000));
    EXPECT_EQ(ended[2].waited, milliseconds(0));
    EXPECT_FALSE(ended[0].done);
}

TEST(HeldFileLog, NamesTheFileTheErrorTheWaitAndTheHolders)
{
    HeldFileWait wait{"C:\\Users\\ana\\Kelvra_Launcher\\kelvralauncher_1.0.1.jar",
                      32,
                      milliseconds(3250),
                      true,
                      {"Scanner (process 1200)", "OneDrive (process 88)"}};
    // 3250 ms is shown as 3.2 s, not 3.3.
    EXPECT_EQ(
        describeHeldFileWait(wait),
        "C:\\Users\\ana\\Kelvra_Launcher\\kelvralauncher_1.0.1.jar was held by another program (Windows error 32); "
        "waited 3.2 s, then it went through; held by Scanner (process 1200), OneDrive (process 88)");
    wait.done = false;
    wait.holders.clear();
    EXPECT_EQ(
        describeHeldFileWait(wait),
        "C:\\Users\\ana\\Kelvra_Launcher\\kelvralauncher_1.0.1.jar was held by another program (Windows error 32); "
        "waited 3.2 s, in vain; the system did not tell who held it");
}

} // namespace
