// The first start of a jar a run installed is watched: a jar whose runtime
// ends at once with a status other than 0 is set aside for the newest older
// one, never started or downloaded again, and removed once a newer release
// is installed. The fake runtime ends a jar's start as <jar>.exit in its
// folder says.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

std::string fallbackLine(const std::string& failed, const std::string& instead)
{
    return "Launcher v" + failed + " did not start; starting v" + instead + " instead.";
}

class FirstStart : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    void publish(const std::string& version)
    {
        serve("/launcher/latest.json", "{\"version\": \"" + version + "\", \"url\": \"u\"}");
        serve("/launcher/latest.jar", makeZip(100));
    }

    // The fake runtime's start of this jar ends with the status after the
    // seconds, having written the lines to standard error.
    void jarEnds(const std::string& version, int status, int seconds, const std::string& errors = {})
    {
        writeFile(program.binDir() / ("kelvralauncher_" + version + ".jar.exit"),
                  std::to_string(status) + " " + std::to_string(seconds) + "\n" + errors);
    }

    std::size_t jarRequests() const
    {
        const auto log = requestLog();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.rfind("GET /launcher/latest.jar", 0) == 0; });
    }

    // The versions of the jars the fake runtime was started with, in order.
    std::vector<std::string> startedVersions(std::size_t expected) const
    {
        std::vector<std::string> versions;
        const std::regex jar(".*kelvralauncher_(.*)\\.jar");
        for (const auto& launch : program.launches(expected)) {
            std::smatch match;
            const std::string path = launch.at(2);
            versions.push_back(std::regex_match(path, match, jar) ? match[1].str() : path);
        }
        return versions;
    }

    std::string fileText(const std::string& name) const
    {
        return std::regex_replace(readFile(program.installDir() / name), std::regex("\r"), "");
    }

    // A run in which 1.5.0, installed over 1.4.0, ends at once with status 1.
    ProgramResult failingUpdate()
    {
        program.installJar("1.4.0", makeZip(10));
        publish("1.5.0");
        jarEnds("1.5.0", 1, 0, "Error: LinkageError occurred while loading main class kelvra.Main\n");
        return program.run();
    }

    Bootstrapper program;
};

// The runtime is watched for FIRST_START_WAIT (10 s): what ends later is not
// the program's business.
TEST_F(FirstStart, AJarThatEndsAfterTheWaitIsKept)
{
    program.installJar("1.4.0", makeZip(10));
    publish("1.5.0");
    jarEnds("1.5.0", 1, 12);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_FALSE(fs::exists(program.installDir() / "kelvralauncher_1.5.0.jar.failed"));

    // The next run starts it detached and ends at once, before that start ends.
    const auto next = program.run();
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(startedVersions(2), Lines({"1.5.0", "1.5.0"}));
    EXPECT_FALSE(fs::exists(program.installDir() / "kelvralauncher_1.5.0.jar.failed"));
}

TEST_F(FirstStart, AJarThatEndsAtOnceIsSetAsideAndTheOlderOneStartsThisRunAndEveryLaterOne)
{
    const auto result = failingUpdate();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH,
                                          fallbackLine("1.5.0", "1.4.0"), BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(startedVersions(2), Lines({"1.5.0", "1.4.0"}));
    EXPECT_EQ(fileText("kelvralauncher_1.5.0.jar.failed"),
              "exit status 1\nError: LinkageError occurred while loading main class kelvra.Main\n");
    EXPECT_EQ(program.installedFiles(),
              Lines({"kelvralauncher_1.4.0.jar", "kelvralauncher_1.5.0.jar", "kelvralauncher_1.5.0.jar.failed",
                     "kelvralauncher_1.5.0.jar.stderr"}));

    // The manifest naming it offers nothing: not downloaded, not started.
    const auto next = program.run();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(jarRequests(), 1u);
    EXPECT_EQ(startedVersions(3), Lines({"1.5.0", "1.4.0", "1.4.0"}));
}

// With no older jar the launch fails, and each run says which release did
// not start, until a newer one is installed.
TEST_F(FirstStart, WithNoOlderJarTheLaunchFails)
{
    publish("1.5.0");
    jarEnds("1.5.0", 1, 0);
    const auto result = program.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, updateLine("0.0.0", "1.5.0"), UPDATED, LAUNCH, "Launcher v1.5.0 did not start."}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({LAUNCH_FAILED}));
    EXPECT_EQ(fileText("kelvralauncher_1.5.0.jar.failed"), "exit status 1\n");

    // Never downloaded again, nor started: nothing is there to start.
    const auto next = program.run();
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, LAUNCH, "Launcher v1.5.0 did not start."}));
    EXPECT_EQ(linesOf(next.err), program.errorLines({LAUNCH_FAILED}));
    EXPECT_EQ(jarRequests(), 1u);
    EXPECT_EQ(startedVersions(1), Lines({"1.5.0"}));

    publish("1.6.0");
    const auto newer = program.run();
    EXPECT_EQ(newer.status, 0) << newer.err;
    EXPECT_EQ(linesOf(newer.out), Lines({START, REAP, updateLine("0.0.0", "1.6.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(newer.err, "");
    EXPECT_EQ(startedVersions(2), Lines({"1.5.0", "1.6.0"}));
}

TEST_F(FirstStart, ANewerReleaseAfterAFailedOneIsInstalledAndTheFailedJarGoes)
{
    ASSERT_EQ(failingUpdate().status, 0);
    publish("1.6.0");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.0", "1.6.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(startedVersions(3), Lines({"1.5.0", "1.4.0", "1.6.0"}));
    EXPECT_EQ(program.installedFiles(),
              Lines({"kelvralauncher_1.4.0.jar", "kelvralauncher_1.6.0.jar", "kelvralauncher_1.6.0.jar.stderr"}));
}

} // namespace
