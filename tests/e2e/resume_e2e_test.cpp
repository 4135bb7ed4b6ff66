// Whole runs of the program whose jar download is cut off, then run again:
// the next run asks for the rest of the kept part (Range, If-Range) and ends
// with the published jar. The lines are those of a failed update, then of a
// successful one.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Where the publishing tool puts the jar of 1.4.2, which the program fetches.
const std::string PUBLISHED_JAR = releaseJarPath("1.4.2");

class ResumeRun : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // Publishes the jar as 1.4.2 with its digest and size.
    void publish(const std::string& jar)
    {
        const fs::path file = temp.path() / "launcher.jar";
        writeFile(file, jar);
        const auto result = publishLauncher(file, "1.4.2", webRoot());
        if (result.status != 0) throw std::runtime_error("publish-launcher failed: " + result.err);
    }

    fs::path part() const { return program.installDir() / "kelvralauncher_1.4.2.jar.part"; }
    fs::path record() const { return program.installDir() / "kelvralauncher_1.4.2.jar.part.meta"; }

    // A run with 1.4.1 installed whose download was cut off: the update
    // failed as ever, and the part stays with its record.
    void expectCutOff(const ProgramResult& result)
    {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE}));
        EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED}));
        EXPECT_TRUE(fs::exists(part()));
        EXPECT_TRUE(fs::exists(record()));
    }

    // A run that installed the jar and left no part behind.
    void expectUpdatedTo(const ProgramResult& result, const std::string& jar)
    {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(readFile(program.jar("1.4.2")) == jar);
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_FALSE(fs::exists(record()));
    }

    Bootstrapper program;
    TempDir temp;
    const std::string oldJar = makeZip(10);
    const std::string newJar = makeJar(4 << 20);
    const std::string cutAt = std::to_string(newJar.size() * 6 / 10);
};

TEST_F(ResumeRun, ACutOffDownloadIsContinuedByTheNextRun)
{
    program.installJar("1.4.1", oldJar);
    publish(newJar);
    setMode(PUBLISHED_JAR, "cut-60");
    expectCutOff(program.run());
    EXPECT_EQ(std::to_string(fs::file_size(part())), cutAt);

    setMode(PUBLISHED_JAR, "");
    expectUpdatedTo(program.run(), newJar);
    EXPECT_EQ(headerSent(PUBLISHED_JAR, "Range"), Lines({"", "bytes=" + cutAt + "-"}));
    EXPECT_NE(headerSent(PUBLISHED_JAR, "If-Range").at(1), "");
    EXPECT_EQ(program.launches(2).at(1).at(2), program.jarSeen("1.4.2"));
}

TEST_F(ResumeRun, AServerIgnoringTheRangeSendsTheWholeJar)
{
    program.installJar("1.4.1", oldJar);
    publish(newJar);
    setMode(PUBLISHED_JAR, "cut-60");
    expectCutOff(program.run());

    setMode(PUBLISHED_JAR, "no-range");
    expectUpdatedTo(program.run(), newJar);
    EXPECT_EQ(headerSent(PUBLISHED_JAR, "Range"), Lines({"", "bytes=" + cutAt + "-"}));
}

// The manifest names no digest, so only the server's ETag tells the jar
// changed: the server sends the new one whole.
TEST_F(ResumeRun, AJarChangedBetweenRunsIsFetchedAnew)
{
    program.installJar("1.4.1", oldJar);
    serveRelease({"1.4.2", newJar});
    setMode(JAR_PATH, "cut-60");
    expectCutOff(program.run());

    const std::string changedJar = makeJar((4 << 20) + 1000);
    serve(JAR_PATH, changedJar);
    setMode(JAR_PATH, "");
    expectUpdatedTo(program.run(), changedJar);
    EXPECT_EQ(headerSent(JAR_PATH, "Range"), Lines({"", "bytes=" + cutAt + "-"}));
}

TEST_F(ResumeRun, AnAlteredKeptPartIsRefusedThenTheNextRunDownloadsClean)
{
    program.installJar("1.4.1", oldJar);
    publish(newJar);
    setMode(PUBLISHED_JAR, "cut-60");
    expectCutOff(program.run());
    std::string kept = readFile(part());
    kept[1000] ^= 0x01;
    writeFile(part(), kept);

    setMode(PUBLISHED_JAR, "");
    const auto refused = program.run();
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(linesOf(refused.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE}));
    EXPECT_EQ(linesOf(refused.err), program.errorLines({UPDATE_FAILED}));
    EXPECT_FALSE(fs::exists(program.jar("1.4.2")));
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(record()));

    expectUpdatedTo(program.run(), newJar);
    EXPECT_EQ(headerSent(PUBLISHED_JAR, "Range"), Lines({"", "bytes=" + cutAt + "-", ""}));
}

// The server sends half the jar and then nothing; the program is killed
// while it waits. Whatever of the half reached the disk is continued.
TEST_F(ResumeRun, AProgramKilledMidDownloadContinuesOnTheNextRun)
{
    program.installJar("1.4.1", oldJar);
    publish(newJar);
    setMode(PUBLISHED_JAR, "stall");
    {
        const auto running = program.start();
        const auto keptSoFar = [this] {
            std::error_code missing;
            const auto size = fs::file_size(part(), missing);
            return missing ? 0 : size;
        };
        waitUntil([&] { return keptSoFar() >= (1u << 20); }, std::chrono::seconds(60));
        ASSERT_TRUE(running->running()) << "the program ended before it was killed";
    } // killed here
    ASSERT_TRUE(fs::exists(record()));
    const std::string kept = std::to_string(fs::file_size(part()));
    ASSERT_GE(std::stoull(kept), 1u << 20);

    setMode(PUBLISHED_JAR, "");
    expectUpdatedTo(program.run(), newJar);
    EXPECT_EQ(headerSent(PUBLISHED_JAR, "Range"), Lines({"", "bytes=" + kept + "-"}));
}

// With nothing installed, a failed update is followed by the first install:
// it continues the part the update left, in the same run.
TEST_F(ResumeRun, AFirstInstallContinuesThePartTheUpdateLeft)
{
    publish(newJar);
    setMode(PUBLISHED_JAR, "cut-60");
    const auto result = program.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("0.0.0", "1.4.2")}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED, FIRST_INSTALL_FAILED}));
    EXPECT_EQ(headerSent(PUBLISHED_JAR, "Range"), Lines({"", "bytes=" + cutAt + "-"}));
    const std::string kept = std::to_string(fs::file_size(part()));

    setMode(PUBLISHED_JAR, "");
    const auto second = program.run();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(linesOf(second.out), Lines({START, REAP, updateLine("0.0.0", "1.4.2"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(headerSent(PUBLISHED_JAR, "Range").back(), "bytes=" + kept + "-");
}

} // namespace
