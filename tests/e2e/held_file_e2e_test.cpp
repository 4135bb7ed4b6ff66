// Files held by other programs under Wine: a virus scanner that reads each
// new file for a few seconds, and an update that waits for it within the
// test build's limit (5 s a file). Linux has no such holds.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;
using std::chrono::milliseconds;

namespace {

class HeldFileRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!program.windows()) GTEST_SKIP() << "files are not held on Linux";
        resetServer();
        program.installJar("1.4.1", makeZip(10));
        serveRelease(checked({"1.4.2", newJar}));
    }
    void TearDown() override { resetServer(); }

    std::size_t jarRequests() const
    {
        std::size_t count = 0;
        for (const auto& line : requestLog()) count += line.rfind("GET /launcher/latest.jar", 0) == 0;
        return count;
    }

    Bootstrapper program;
    const std::string newJar = makeZip(3000);
};

// The scanner reads the new jar's part from its start, as it is written and
// renamed, then the jar: the rename waits, says so past 2 s, and goes through.
TEST_F(HeldFileRun, AnUpdateWaitsForAScannerReadingItsDownload)
{
    const auto scanner =
        program.holdLikeAScanner(program.installDir(), {"kelvralauncher_1.4.2.jar.part", "kelvralauncher_1.4.2.jar"},
                                 milliseconds(4500), milliseconds(20000));
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, updateLine("1.4.1", "1.4.2"),
                     "Waiting for another program to release kelvralauncher_1.4.2.jar.part...", UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
    EXPECT_NE(program.logged("held file")
                  .find("kelvralauncher_1.4.2.jar.part was held by another program (Windows error 32); waited "),
              std::string::npos)
        << program.logged("held file");
}

// A scanner that holds the part past the limit (for the whole run, however
// slow) fails the update as any failed download does: the installed jar
// starts, and the part, whole, stays. The next run checks that part against
// the manifest and takes it, asking for nothing.
TEST_F(HeldFileRun, AHoldPastTheLimitLeavesAWholePartThatTheNextRunTakes)
{
    {
        const auto scanner = program.holdLikeAScanner(program.installDir(), {"kelvralauncher_1.4.2.jar.part"},
                                                      milliseconds(60000), milliseconds(60000));
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out),
                  Lines({START, REAP, updateLine("1.4.1", "1.4.2"),
                         "Waiting for another program to release kelvralauncher_1.4.2.jar.part...", LAUNCH, BYE}));
        EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED}));
        EXPECT_EQ(program.launches(1).at(0).at(2), program.jarSeen("1.4.1"));
        EXPECT_TRUE(readFile(program.installDir() / "kelvralauncher_1.4.2.jar.part") == newJar);
        EXPECT_EQ(jarRequests(), 1u);
        scanner->wait(std::chrono::seconds(0));
    }
    const auto next = program.run();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
    EXPECT_FALSE(fs::exists(program.installDir() / "kelvralauncher_1.4.2.jar.part"));
    EXPECT_EQ(jarRequests(), 1u) << "the whole part was asked for again";
}

} // namespace
