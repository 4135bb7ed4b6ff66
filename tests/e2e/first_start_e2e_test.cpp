// The first start of a jar a run installed is watched: a jar whose runtime
// ends at once with a status other than 0 is set aside for the newest older
// one, never started or downloaded again, and removed once a newer release
// is installed; how the first start went is reported to the update server.
// A run that starts during the watch waits for its verdict, and a watch that
// never finished is finished by the next run. The fake runtime ends a jar's
// start as <jar>.exit in its folder says, and on Windows shows the
// launcher's window.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

class FirstStart : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    void publish(const std::string& version) { serveRelease({version, makeZip(100)}); }

    // The fake runtime's start of this jar ends with the status after the
    // seconds (or once endJar is called), having written the lines to
    // standard error.
    void jarEnds(const std::string& version, int status, int seconds, const std::string& errors = {})
    {
        program.endJarStart(version, status, seconds, errors);
    }

    // The same, and (Windows) the launcher's window shows after windowAfter
    // seconds, or once showWindow is called.
    void jarShowsWindow(const std::string& version, int status, int seconds, int windowAfter)
    {
        writeFile(fakeFile(version, ".exit"), std::to_string(status) + " " + std::to_string(seconds) + " window "
                                                  + std::to_string(windowAfter) + "\n");
    }

    // The fake runtime's starts of this jar end now, and from now on at once.
    void endJar(const std::string& version) { writeFile(fakeFile(version, ".end"), ""); }

    void showWindow(const std::string& version) { writeFile(fakeFile(version, ".show"), ""); }

    // Whether the launcher's window of this jar has shown.
    bool windowShown(const std::string& version) const { return fs::exists(fakeFile(version, ".window")); }

    // The request lines of the reports the server got since the last reset.
    static Lines reports() { return reportRequests(); }

    std::size_t jarRequests() const
    {
        const auto log = requestLog();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.rfind("GET /launcher/latest.jar", 0) == 0; });
    }

    // The versions of the jars the fake runtime was started with, in order.
    std::vector<std::string> startedVersions(std::size_t expected) const { return program.startedVersions(expected); }

    // A file beside the fake runtime that tells how this jar's starts go.
    fs::path fakeFile(const std::string& version, const std::string& suffix) const
    {
        return program.binDir() / ("kelvralauncher_" + version + ".jar" + suffix);
    }

    std::string fileText(const std::string& name) const
    {
        return std::regex_replace(readFile(program.installDir() / name), std::regex("\r"), "");
    }

    // Starts a run that installs 1.5.0 over 1.4.0 and watches its first
    // start, which ends with status 1 once endJar is called; returns once
    // that start runs.
    std::unique_ptr<RunningProgram> startWatchingAFailingUpdate()
    {
        program.installJar("1.4.0", makeZip(10));
        publish("1.5.0");
        jarEnds("1.5.0", 1, 60);
        auto running = program.start();
        EXPECT_EQ(startedVersions(1), Lines({"1.5.0"})) << "the watch never began";
        return running;
    }

    // The end of a run on a terminal of its own, once its launcher's start
    // (1.5.0's) has ended with status 0: the run ends with status 0, having
    // let its console go before "Cya!", and reports the start.
    static void expectStartedWithoutConsole(RunningProgram& running)
    {
        const auto result = running.wait(60s);
        const std::string seen = visibleText(result.out);
        EXPECT_EQ(result.status, 0) << seen;
        EXPECT_NE(seen.find(visibleText(LAUNCH)), std::string::npos) << seen;
        EXPECT_EQ(seen.find(visibleText(BYE)), std::string::npos) << "the console stayed to the end: " << seen;
        EXPECT_EQ(reports(), Lines({"GET /launcher/health/1.5.0/started"}));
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
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH, fallbackLine("1.5.0", "1.4.0"), BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(startedVersions(2), Lines({"1.5.0", "1.4.0"}));
    EXPECT_EQ(fileText("kelvralauncher_1.5.0.jar.failed"),
              "exit status 1\nError: LinkageError occurred while loading main class kelvra.Main\n");
    EXPECT_EQ(program.installedFiles(), Lines({"kelvralauncher_1.4.0.jar", "kelvralauncher_1.5.0.jar",
                                               "kelvralauncher_1.5.0.jar.failed", "kelvralauncher_1.5.0.jar.stderr"}));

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

// A second run, started while the first watches the first start of a broken
// release, ends no copy: it waits for the verdict, saying so after a second,
// and then starts what the verdict left. The first run's verdict stands: its
// fallback, its record and its report.
TEST_F(FirstStart, ASecondRunWaitsForTheVerdictOfTheWatchUnderWay)
{
    const auto first = startWatchingAFailingUpdate();
    const auto second = program.start();
    const std::string waiting = "Waiting for the launcher to start...";
    EXPECT_TRUE(waitUntil([&] { return second->outputSoFar().find(waiting) != std::string::npos; }, 30s))
        << second->outputSoFar();
    endJar("1.5.0");

    const auto watched = first->wait();
    EXPECT_EQ(watched.status, 0) << watched.err;
    EXPECT_EQ(linesOf(watched.out),
              Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH, fallbackLine("1.5.0", "1.4.0"), BYE}));
    const auto waited = second->wait();
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(linesOf(waited.out), Lines({START, waiting, REAP, LAUNCH, BYE}));
    EXPECT_EQ(waited.err, "");
    EXPECT_EQ(fileText("kelvralauncher_1.5.0.jar.failed"), "exit status 1\n");
    EXPECT_EQ(startedVersions(3), Lines({"1.5.0", "1.4.0", "1.4.0"}));
    EXPECT_EQ(reports(), Lines({"GET /launcher/health/1.5.0/did-not-start?status=1"}));
    EXPECT_EQ(jarRequests(), 1u);
}

// A run ended in the middle of its watch leaves the first start pending: the
// next run, with nothing to update, watches that jar's start as if it had
// just installed it, with the same fallback, record and report.
TEST_F(FirstStart, AWatchThatNeverFinishedIsFinishedByTheNextRun)
{
    startWatchingAFailingUpdate(); // and ended at once, as from Task Manager
    endJar("1.5.0");

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, fallbackLine("1.5.0", "1.4.0"), BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fileText("kelvralauncher_1.5.0.jar.failed"), "exit status 1\n");
    EXPECT_EQ(startedVersions(3), Lines({"1.5.0", "1.5.0", "1.4.0"}));
    EXPECT_EQ(reports(), Lines({"GET /launcher/health/1.5.0/did-not-start?status=1"}));
    EXPECT_EQ(program.installedFiles(), Lines({"kelvralauncher_1.4.0.jar", "kelvralauncher_1.5.0.jar",
                                               "kelvralauncher_1.5.0.jar.failed", "kelvralauncher_1.5.0.jar.stderr"}));

    // Decided: the next run starts the older jar, unwatched.
    const auto next = program.run();
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(startedVersions(4), Lines({"1.5.0", "1.5.0", "1.4.0", "1.4.0"}));
    EXPECT_EQ(jarRequests(), 1u);
}

// Whether a console of Wine's runs (its conhost.exe): under Wine, the console
// of a program started on a terminal of its own, as a double click gives it
// on Windows; it ends once the program lets it go.
bool consoleRuns()
{
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (command.find("conhost.exe") != std::string::npos) return true;
    }
    return false;
}

// Windows: the program's own console stays while the launcher starts, and
// goes once the launcher's window shows, though the watch goes on.
TEST_F(FirstStart, TheConsoleGoesOnceTheLaunchersWindowShows)
{
    if (!program.windows()) GTEST_SKIP() << "Linux looks for no window";
    program.installJar("1.4.0", makeZip(10));
    publish("1.5.0");
    jarShowsWindow("1.5.0", 0, 60, 60);
    const auto running = program.startOnTerminal();
    ASSERT_EQ(startedVersions(1), Lines({"1.5.0"}));
    waitUntil([] { return false; }, 1s); // the launcher has run a second, with no window yet
    EXPECT_TRUE(consoleRuns()) << "the console went before the launcher's window showed";
    // The stand-in shows its window within 20 ms of being asked.
    const auto asked = std::chrono::steady_clock::now();
    showWindow("1.5.0");
    ASSERT_TRUE(waitUntil([&] { return windowShown("1.5.0"); }, 30s)) << "the stand-in showed no window";
    EXPECT_TRUE(waitUntil([] { return !consoleRuns(); }, 5s)) << "the console stayed after the window showed";
    std::cout << "The console went within "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms of the launcher's window.\n";
    endJar("1.5.0");
    expectStartedWithoutConsole(*running);
}

// Windows: with no window of the launcher, the console goes when the watch
// ends, as the launcher ends with status 0 here.
TEST_F(FirstStart, WithoutAWindowTheConsoleGoesWhenTheWatchEnds)
{
    if (!program.windows()) GTEST_SKIP() << "Linux looks for no window";
    program.installJar("1.4.0", makeZip(10));
    publish("1.5.0");
    jarEnds("1.5.0", 0, 60);
    const auto running = program.startOnTerminal();
    ASSERT_EQ(startedVersions(1), Lines({"1.5.0"}));
    waitUntil([] { return false; }, 1s);
    EXPECT_TRUE(consoleRuns()) << "the console went while the watch went on";
    endJar("1.5.0");
    expectStartedWithoutConsole(*running);
}

// Windows: a launcher whose window showed has started, though it then ends
// with an error within the watch: no fallback, no record, reported as
// started, and the log says how it ended.
TEST_F(FirstStart, ALauncherWhoseWindowShowedHasStartedWhateverItsEnd)
{
    if (!program.windows()) GTEST_SKIP() << "Linux looks for no window";
    program.installJar("1.4.0", makeZip(10));
    publish("1.5.0");
    jarShowsWindow("1.5.0", 1, 2, 0);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(windowShown("1.5.0"));
    const std::string ended = program.logged("first start");
    EXPECT_TRUE(std::regex_match(ended, std::regex("v1\\.5\\.0 showed its window, then exited with status 1 after "
                                                   "[0-9]+\\.[0-9] s")))
        << ended;
    std::cout << "Logged: first start: " << ended << "\n";
    EXPECT_FALSE(fs::exists(program.installDir() / "kelvralauncher_1.5.0.jar.failed"));
    EXPECT_EQ(startedVersions(1), Lines({"1.5.0"}));
    EXPECT_EQ(reports(), Lines({"GET /launcher/health/1.5.0/started"}));
}

// Once the first start has decided, and the launcher runs, the update
// server is told how it went: one GET of /launcher/health/<version>/started
// or .../did-not-start?status=<status>, read in the server's request log
// once the run's whole output is in.
class FirstStartReport : public FirstStart {
protected:
    // Whether the log's last stage before the end is the report, after every
    // start of the launcher.
    bool reportedLast() const
    {
        const Lines stages = program.loggedStages();
        return stages.size() >= 3 && stages[stages.size() - 2] == "health"
               && std::find(stages.begin(), stages.end(), "launch") < stages.end() - 2;
    }
};

// Runs one after the other on one install; the later ones install nothing
// and report nothing. A report names the version and how the start went,
// and nothing else: no install id, no cookie that an answer set, no body.
TEST_F(FirstStartReport, EachFirstStartIsReportedOnceWithHowItWentAndLaterRunsReportNothing)
{
    const std::string id = "0123456789abcdef0123456789abcdef";
    program.setInstallId(id);
    const struct {
        const char* name;
        std::string published;     // the version published; none: a manifest that does not read
        std::optional<int> status; // the first start's end, at once; none: no jar is installed
        std::string report;        // the report; none when empty
        Lines started;             // the jars started, in order
        bool windowsOnly = false;
    } runs[] = {
        {"a first install after a failed check", "", 0, "/launcher/health/0.0.0/started", {"0.0.0"}},
        {"nothing to install", "", std::nullopt, "", {"0.0.0"}},
        {"an update that started", "1.4.0", 0, "/launcher/health/1.4.0/started", {"1.4.0"}},
        {"up to date", "1.4.0", std::nullopt, "", {"1.4.0"}},
        {"an update that ended with 3",
         "1.5.0",
         3,
         "/launcher/health/1.5.0/did-not-start?status=3",
         {"1.5.0", "1.4.0"}},
        {"the release that did not start, left alone", "1.5.0", std::nullopt, "", {"1.4.0"}},
        // An exception's status (0xC0000005), past the top of an int.
        {"an update that ended with an access violation",
         "1.6.0",
         static_cast<int>(0xC0000005u),
         "/launcher/health/1.6.0/did-not-start?status=3221225477",
         {"1.6.0", "1.4.0"},
         true},
    };
    Lines reported;
    Lines started;
    for (const auto& run : runs) {
        if (run.windowsOnly && !program.windows()) continue;
        SCOPED_TRACE(run.name);
        if (run.published.empty()) {
            serve("/launcher/latest.json", "<html>Sign in</html>");
            serve("/launcher/latest.jar", makeZip(100));
        } else {
            publish(run.published);
        }
        // Answers that set a cookie, which no later request may send.
        setMode("/launcher/latest.json", "cookie");
        setMode("/launcher/latest.jar", "cookie");
        if (run.status) jarEnds(run.published.empty() ? "0.0.0" : run.published, *run.status, 0);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out).back(), BYE);
        if (!run.report.empty()) reported.push_back("GET " + run.report);
        EXPECT_EQ(reports(), reported);
        EXPECT_EQ(reportedLast(), !run.report.empty()) << testing::PrintToString(program.loggedStages());
        started.insert(started.end(), run.started.begin(), run.started.end());
        EXPECT_EQ(startedVersions(started.size()), started);
    }
    for (const std::string& request : requestLog()) {
        if (request.rfind("GET /launcher/health/", 0) != 0) {
            EXPECT_EQ(request.find("\tCookie:"), std::string::npos) << request;
            continue;
        }
        EXPECT_EQ(request.find(id), std::string::npos) << request;
        for (const char* header : {"Cookie", "Authorization", "Content-Length", "Transfer-Encoding"})
            EXPECT_EQ(request.find(std::string("\t") + header + ":"), std::string::npos) << request;
        EXPECT_NE(request.find("\tUser-Agent: Kelvra Launcher/1.0"), std::string::npos) << request;
    }
}

// A report that gets no answer ends at its limit (5 s): the launcher was
// started before it, the run ends long before the server would answer, and
// it ends as it would have.
TEST_F(FirstStartReport, AReportWithoutAnswerHoldsNothingUp)
{
    const std::string report = "/launcher/health/1.5.0/did-not-start";
    setMode(report, "hang");
    const auto result = failingUpdate();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH, fallbackLine("1.5.0", "1.4.0"), BYE}));
    EXPECT_FALSE(hangEnded(report)) << "the run waited for the server";
    EXPECT_EQ(reports(), Lines({"GET " + report + "?status=1"}));
    EXPECT_TRUE(reportedLast()) << testing::PrintToString(program.loggedStages());
    EXPECT_EQ(program.logged("health").rfind("report " + serverUrl(report) + "?status=1: no answer: ", 0), 0u)
        << program.logged("health");
    EXPECT_EQ(startedVersions(2), Lines({"1.5.0", "1.4.0"}));
}

// A program built with KELVRA_HEALTH_REPORTS off talks to the server as
// ever, and reports nothing.
TEST_F(FirstStartReport, AProgramBuiltWithoutReportsSendsNone)
{
    program.installJar("1.4.0", makeZip(10));
    publish("1.5.0");
    jarEnds("1.5.0", 1, 0);
    const auto result = program.run(unreportedProgram(), unreportedProgram().parent_path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, updateLine("1.4.0", "1.5.0"), UPDATED, LAUNCH, fallbackLine("1.5.0", "1.4.0"), BYE}));
    EXPECT_EQ(startedVersions(2), Lines({"1.5.0", "1.4.0"}));
    EXPECT_EQ(jarRequests(), 1u);
    EXPECT_EQ(reports(), Lines());
    EXPECT_EQ(program.logged("health"), "");
}

// Once the launcher runs, a console that is the program's alone (under Wine,
// a terminal only it uses, as a double click gives on Windows) is let go:
// its window closes, and nothing more shows on it, while the run goes on to
// its end. A console that a shell shares stays. On Linux a terminal is never
// the program's own.
TEST_F(FirstStart, AConsoleOfItsOwnIsLetGoOnceTheLauncherRunsUnlessAShellSharesIt)
{
    program.installJar("1.4.0", makeZip(10));
    const struct {
        const char* name;
        std::string version;
        bool fromShell;
        bool letGo;
    } runs[] = {
        {"alone on its console", "1.5.0", false, program.windows()},
        {"started from a shell", "1.6.0", true, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        publish(run.version);
        jarEnds(run.version, 0, 0);
        const auto result = run.fromShell ? program.runOnTerminalFromShell() : program.runOnTerminal();
        const std::string shown = visibleText(result.out);
        EXPECT_EQ(result.status, 0) << shown;
        EXPECT_NE(shown.find(visibleText(LAUNCH)), std::string::npos) << shown;
        EXPECT_EQ(shown.find(visibleText(BYE)) == std::string::npos, run.letGo) << shown;
        EXPECT_EQ(program.logged("health"),
                  "report " + serverUrl("/launcher/health/" + run.version + "/started") + ": the server answered 404");
        EXPECT_EQ(program.logged("end"), "status 0");
    }
}

} // namespace
