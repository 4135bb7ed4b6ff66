// The run's log, bootstrapper.log in the install directory: what each run
// found, and why what failed failed, where the console says only a general
// sentence.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Each test starts with 1.4.1 installed, publishes a release, runs the program and reads its log
// back through logged() and entry().
class RunLogRun : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so oldJar is ready here although it is declared last.
    void SetUp() override
    {
        resetServer();
        program.installJar("1.4.1", oldJar);
    }
    // Clears failures a test switched on, such as setDown, before the next test uses the same
    // server.
    void TearDown() override { resetServer(); }

    void publish(const std::string& version, const std::string& sha256 = {})
    {
        serveRelease({version, newJar, sha256});
    }

    fs::path logFile() const { return program.installDir() / "bootstrapper.log"; }

    // The stage and text of each line, after checking its time, version and platform.
    std::vector<std::string> logged() const
    {
        // Group 1 is the platform, group 2 the stage with its text: a line ending in "1.0.0 linux
        // end: status 0" gives "linux" and "end: status 0". The hyphen in the stage's class lets
        // names such as self-update through.
        const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 1\.0\.0 (windows|linux) ([\w-]+: .*))");
        std::vector<std::string> entries;
        for (const std::string& text : linesOf(readFile(logFile()))) {
            std::smatch match;
            // An ASSERT cannot be used in a function that returns a value, so a line that does not
            // match fails the test but still adds an empty entry, and the count of lines stays
            // true.
            EXPECT_TRUE(std::regex_match(text, match, line)) << text;
            EXPECT_EQ(match[1], program.windows() ? "windows" : "linux") << text;
            entries.push_back(match[2]);
        }
        return entries;
    }

    // The one logged entry of this stage, "" when there is none.
    std::string entry(const std::string& stage) const
    {
        // With several lines of one stage the last wins, so a test that runs the program more than
        // once gets the latest. The ": " in the prefix keeps a stage from matching a longer name,
        // and the 2 skips it: "end: status 0" is cut at 5.
        std::string found;
        for (const std::string& text : logged())
            if (text.rfind(stage + ": ", 0) == 0) found = text.substr(stage.size() + 2);
        return found;
    }

    Bootstrapper program;
    // The two jars differ in content and so in digest, which lets one stand for the wrong digest
    // of the other.
    const std::string newJar = makeZip(5000);
    const std::string oldJar = makeZip(10);
};

TEST_F(RunLogRun, AnUpdateLeavesALinePerStage)
{
    publish("1.4.2", sha256Of(newJar));
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;

    std::vector<std::string> stages;
    // Cut at the first colon, since the text after the stage may hold more, as the address in the
    // health line does.
    for (const std::string& text : logged()) stages.push_back(text.substr(0, text.find(':')));
    EXPECT_EQ(stages, Lines({"start", "instances", "java", "manifest", "update", "launch", "health", "end"}));
    EXPECT_EQ(entry("start"), "install folder " + program.installDirSeen());
    EXPECT_NE(entry("java").find("(Java 21)"), std::string::npos) << entry("java");
    EXPECT_EQ(entry("manifest"), "published v1.4.2, sha256 " + sha256Of(newJar) + "; installed v1.4.1");
    EXPECT_EQ(entry("update"), "installed v1.4.2");
    // Only the start is compared; what follows "with " is left open.
    EXPECT_EQ(entry("launch").rfind("started " + program.jarSeen("1.4.2") + " with ", 0), 0u) << entry("launch");
    // A refused health report is logged, yet the run above still ended with status 0.
    EXPECT_EQ(entry("health"), "report " + serverUrl("/launcher/health/1.4.2/started") + ": the server answered 404");
    EXPECT_EQ(entry("end"), "status 0");
}

TEST_F(RunLogRun, AFailedCheckSaysWhy)
{
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and can change only the server,
        // not the fixture.
        void (*failure)();
        const char* cause;
    } cases[] = {
        {"404", [] { setMode("/launcher/latest.json", "404"); }, "failed: Server answered HTTP 404: HTTP status 404"},
        {"untrusted certificate", [] { setUntrusted(true); }, "failed: Failed to send HTTP request: "},
        {"connection reset", [] { setDown(true); }, "failed: "},
    };
    for (const auto& c : cases) {
        // Undoes the previous case's failure. The log goes too, so that entry() can find only this
        // run's line.
        resetServer();
        fs::remove(logFile());
        publish("1.4.2");
        // Comes after publish, so that it is the last change to the server before the run.
        c.failure();
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << c.what << result.err;
        EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: " + CHECK_FAILED})) << c.what;
        const std::string manifest = entry("manifest");
        EXPECT_NE(manifest.find(c.cause), std::string::npos) << c.what << ": " << manifest;
        // The system's error code and words come after the step.
        EXPECT_GT(manifest.size(), manifest.find("failed: ") + 30) << c.what << ": " << manifest;
    }
}

TEST_F(RunLogRun, ARefusedJarSaysWhichDigestItHad)
{
    // The manifest names the old jar's digest while the new jar is served, so the download arrives
    // whole and fails on its digest alone.
    const std::string published = sha256Of(oldJar);
    publish("1.4.2", published);
    const auto result = program.run();
    EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED}));
    EXPECT_EQ(entry("update"), "download of v1.4.2 failed: the jar's SHA-256 is " + sha256Of(newJar) + " where "
                                   + published + " was expected");
}

TEST_F(RunLogRun, RollsOverPastItsLimitToOneOlderFile)
{
    // The installed version is published again, so no update takes place and each run logs seven
    // lines: the eight stages of AnUpdateLeavesALinePerStage without "update".
    publish("1.4.1");
    // 307200 bytes, past the limit. None of it has the form of a log line, so logged() would fail
    // if it were still in the current file.
    const std::string old(300 * 1024, 'x');
    writeFile(logFile(), old);
    writeFile(program.installDir() / "bootstrapper.log.1", "the oldest");
    EXPECT_EQ(program.run().status, 0);
    // The full log has taken the place of "the oldest", so one older file is kept and not a
    // series.
    EXPECT_TRUE(readFile(program.installDir() / "bootstrapper.log.1") == old);
    EXPECT_EQ(logged().size(), 7u);

    // Under the limit, the next run appends.
    EXPECT_EQ(program.run().status, 0);
    // Seven lines from each of the two runs.
    EXPECT_EQ(logged().size(), 14u);
    EXPECT_TRUE(readFile(program.installDir() / "bootstrapper.log.1") == old);
}

TEST_F(RunLogRun, ALogThatCannotBeWrittenChangesNothing)
{
    publish("1.4.2");
    // Makes the log's own path a folder with something in it, so it can neither be opened as a
    // file nor removed by a plain delete.
    fs::create_directories(logFile() / "in the way");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::is_directory(logFile()));

    // With no log to look in, an error comes without the line that names one.
    setMode("/launcher/latest.json", "404");
    const auto failed = program.run();
    EXPECT_EQ(failed.status, 0) << failed.err;
    EXPECT_EQ(linesOf(failed.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
    // Compared with plain Lines, where the other tests use program.errorLines.
    EXPECT_EQ(linesOf(failed.err), Lines({"ERROR: " + CHECK_FAILED}));
    EXPECT_TRUE(fs::is_directory(logFile()));
}

} // namespace
