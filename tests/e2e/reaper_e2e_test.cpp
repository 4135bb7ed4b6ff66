// Ending other copies: whole runs of the program under test next to other processes.
#include "e2e/up_to_date_install.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Whether the program ends within a few seconds.
bool endsSoon(RunningProgram& program)
{
    return waitUntil([&] { return !program.running(); }, std::chrono::seconds(15));
}

// Waits until the fake runtime in folder was asked for its version.
void waitForProbe(const fs::path& folder)
{
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "probes.log"); }, std::chrono::seconds(30)))
        << "the program never reached its Java probe";
}

class Reaper : public UpToDateInstall {
protected:
    TempDir elsewhere;
};

TEST_F(Reaper, ASecondCopyEndsTheFirstAndCarriesOn)
{
    program.setJavaDelay(60);
    auto first = program.start(program.copyProgram(elsewhere.path() / "first"));
    waitForProbe(program.binDir());
    program.setJavaDelay(0);

    const auto second = program.run();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(linesOf(second.out).back(), "Cya!");

    ASSERT_TRUE(endsSoon(*first)) << "the first copy is still running";
    EXPECT_EQ(first->wait().out.find("Cya!"), std::string::npos);
}

TEST_F(Reaper, EndsProgramsOfTheSameFileNameOnly)
{
    auto sameName = program.startSleeper(elsewhere.path() / "same", program.programFileName());
    auto otherName = program.startSleeper(elsewhere.path() / "other", "other-" + program.programFileName());
    waitForProbe(elsewhere.path() / "same");
    waitForProbe(elsewhere.path() / "other");

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;

    EXPECT_TRUE(endsSoon(*sameName));
    EXPECT_TRUE(otherName->running());
}

TEST_F(Reaper, RunsPastProcessesWithAnyName)
{
    // Names no 8-bit conversion survives: bytes that are not UTF-8 on Linux,
    // characters outside the ANSI code page on Windows.
    const std::string name = program.windows() ? u8"\u65e5\u672c-sl\u0119eper.exe" : "sleeper-\xff\xfe";
    auto sleeper = program.startSleeper(elsewhere.path() / "odd", name);
    waitForProbe(elsewhere.path() / "odd");

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out).back(), "Cya!");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sleeper->running());
}

} // namespace
