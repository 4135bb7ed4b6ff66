// Whole runs of the program under test against the loopback update server.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <iterator>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

class BootstrapRun : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    void publish(const std::string& version, const std::string& jar, const std::string& rollout = {})
    {
        serveRelease({version, jar, "", "", "", rollout});
    }

    // The one command line the fake runtime received: the jar of this version.
    void expectStarted(const std::string& version)
    {
        const auto launches = program.launches();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0], Lines({program.launcherRuntime(), "-jar", program.jarSeen(version), "--dir",
                                      program.installDirSeen()}));
    }

    std::vector<std::string> jarRequests() const
    {
        std::vector<std::string> requests;
        for (const auto& line : requestLog())
            if (line.rfind("GET /launcher/latest.jar", 0) == 0) requests.push_back(line);
        return requests;
    }

    Bootstrapper program;
    const std::string newJar = makeZip(70000);
    const std::string oldJar = makeZip(10);
};

TEST_F(BootstrapRun, UpdatesAnOlderJarAndStartsTheNewOne)
{
    program.installJar("1.4.1", oldJar);
    publish("1.4.2", newJar);

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
    EXPECT_EQ(readFile(program.jar("1.4.1")), oldJar);
    expectStarted("1.4.2");
}

TEST_F(BootstrapRun, FirstInstallDownloadsTheServersVersion)
{
    publish("1.4.2", newJar);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("0.0.0", "1.4.2"), UPDATED, LAUNCH, BYE}));
    expectStarted("1.4.2");
}

TEST_F(BootstrapRun, UpToDateOrNewerInstalledDownloadsNothing)
{
    for (const char* installed : {"1.4.2", "1.5.0"}) {
        fs::remove_all(program.installDir());
        program.installJar(installed, oldJar);
        publish("1.4.2", newJar);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE})) << installed;
        EXPECT_TRUE(jarRequests().empty()) << installed;
    }
}

TEST_F(BootstrapRun, StartsTheHighestOfSeveralJars)
{
    program.installJar("1.2.3", oldJar);
    program.installJar("1.10.0", oldJar);
    publish("1.10.0", newJar);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    expectStarted("1.10.0");
}

TEST_F(BootstrapRun, ServerNamingZeroWithNothingInstalledFailsToLaunch)
{
    publish("0.0.0", newJar);
    const auto result = program.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({LAUNCH_FAILED}));
    EXPECT_FALSE(program.launchLogged());
}

TEST_F(BootstrapRun, AFileInPlaceOfTheInstallDirectoryEndsTheRun)
{
    fs::create_directories(program.installDir().parent_path());
    writeFile(program.installDir(), "not a folder");
    publish("1.4.2", newJar);
    const auto result = program.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out), Lines({START}));
    EXPECT_EQ(linesOf(result.err),
              Lines({"ERROR: The install folder cannot be used: " + program.installDirSeen() + ": not a folder"}));
    EXPECT_EQ(readFile(program.installDir()), "not a folder");
}

// A check for updates that fails, with a jar installed: the run says so on
// both streams, asks for no jar and starts the installed one.
struct FailedCheck {
    const char* name;
    void (*fail)(const std::string& manifestDigest);
};

class FailedCheckRun : public BootstrapRun, public ::testing::WithParamInterface<FailedCheck> {};

TEST_P(FailedCheckRun, StartsTheInstalledJar)
{
    program.installJar("1.4.1", oldJar);
    publish("1.4.2", newJar);
    GetParam().fail(sha256Of(newJar));
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: " + CHECK_FAILED}));
    EXPECT_TRUE(jarRequests().empty());
    EXPECT_FALSE(fs::exists(program.jar("1.4.2")));
    expectStarted("1.4.1");
}

INSTANTIATE_TEST_SUITE_P(
    BootstrapRun, FailedCheckRun,
    ::testing::Values(FailedCheck{"NetworkDown", [](const std::string&) { setDown(true); }},
                      FailedCheck{"ManifestNotFound",
                                  [](const std::string&) { setMode("/launcher/latest.json", "404"); }},
                      FailedCheck{"UntrustedServer", [](const std::string&) { setUntrusted(true); }},
                      FailedCheck{"MalformedDigest",
                                  [](const std::string& digest) {
                                      serve(MANIFEST_PATH, manifestOf({"1.4.2", "", digest.substr(1)}));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs with nothing installed that get no jar: the first install fails too,
// the run ends with status 1, installs nothing and starts nothing.
struct NothingInstalled {
    const char* name;
    void (*fail)(const std::string& otherDigest);
    Lines out;
    Lines err;
    std::size_t jarRequests;
};

class NothingInstalledRun : public BootstrapRun, public ::testing::WithParamInterface<NothingInstalled> {};

TEST_P(NothingInstalledRun, FailsWithoutStartingAnything)
{
    publish("1.4.2", newJar);
    GetParam().fail(sha256Of(oldJar));
    const auto result = program.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out), GetParam().out);
    EXPECT_EQ(linesOf(result.err), program.errorLines(GetParam().err));
    EXPECT_EQ(jarRequests().size(), GetParam().jarRequests);
    EXPECT_TRUE(program.installedFiles().empty());
    EXPECT_FALSE(program.launchLogged());
}

const Lines CHECK_FAILED_LINES = {START, REAP, CHECK_FAILED};
const Lines CHECK_FAILED_ERRORS = {"ERROR: " + CHECK_FAILED, FIRST_INSTALL_FAILED};
const Lines UPDATE_FAILED_LINES = {START, REAP, updateLine("0.0.0", "1.4.2")};
const Lines UPDATE_FAILED_ERRORS = {UPDATE_FAILED, FIRST_INSTALL_FAILED};

INSTANTIATE_TEST_SUITE_P(
    BootstrapRun, NothingInstalledRun,
    ::testing::Values(NothingInstalled{"NetworkDown", [](const std::string&) { setDown(true); }, CHECK_FAILED_LINES,
                                       CHECK_FAILED_ERRORS, 0},
                      NothingInstalled{"ServerErrors",
                                       [](const std::string&) {
                                           setMode("/launcher/latest.json", "500");
                                           setMode("/launcher/latest.jar", "500");
                                       },
                                       CHECK_FAILED_LINES, CHECK_FAILED_ERRORS, 1},
                      // The update and the first install that follows it both ask for the jar.
                      NothingInstalled{"JarNotFound",
                                       [](const std::string&) { setMode("/launcher/latest.jar", "404"); },
                                       UPDATE_FAILED_LINES, UPDATE_FAILED_ERRORS, 2},
                      // The first install after a refused jar keeps to the manifest's digest.
                      NothingInstalled{"JarWithAnotherDigest",
                                       [](const std::string& otherDigest) {
                                           serve(MANIFEST_PATH, manifestOf({"1.4.2", "", otherDigest}));
                                       },
                                       UPDATE_FAILED_LINES, UPDATE_FAILED_ERRORS, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootstrapRun, FailedCheckWithNothingInstalledInstallsVersionZero)
{
    publish("1.4.2", newJar);
    setMode("/launcher/latest.json", "html");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("0.0.0")) == newJar);
    expectStarted("0.0.0");
}

TEST_F(BootstrapRun, AFailedUpdateKeepsAndStartsTheOlderJar)
{
    std::size_t runs = 0;
    for (const std::string mode : {"404", "html", "cut", "empty"}) {
        fs::remove_all(program.installDir());
        program.installJar("1.4.1", oldJar);
        publish("1.4.2", newJar);
        setMode("/launcher/latest.jar", mode);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << mode << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE})) << mode;
        EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED})) << mode;
        EXPECT_EQ(readFile(program.jar("1.4.1")), oldJar) << mode;
        // Only a body cut off leaves something: its part and the part's record.
        EXPECT_EQ(program.installedFiles().size(), mode == "cut" ? 3u : 1u) << mode;
        // The launcher runs in the install folder: it has started before the
        // next run removes that folder.
        const auto launches = program.launches(++runs);
        ASSERT_EQ(launches.size(), runs) << mode;
        EXPECT_EQ(launches.back().at(2), program.jarSeen("1.4.1")) << mode;
        if (HasFailure()) return; // the next run would remove this run's log, which the failure shows
    }
}

TEST_F(BootstrapRun, AnUnparsableInstalledVersionStartsThatJar)
{
    program.installJar("abc", oldJar);
    publish("1.4.2", newJar);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: Error parsing version information: stoi"}));
    expectStarted("abc");
}

TEST_F(BootstrapRun, AnUnparsableServerVersionFallsBackToTheFirstInstall)
{
    publish("abc", newJar);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: Error parsing version information: stoi"}));
    expectStarted("0.0.0");
}

TEST_F(BootstrapRun, AJarWithTheManifestsDigestIsInstalled)
{
    program.installJar("1.4.1", oldJar);
    serveRelease({"1.4.2", newJar, sha256Of(newJar)});
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
    expectStarted("1.4.2");
}

TEST_F(BootstrapRun, AJarWithAnotherDigestIsRefused)
{
    program.installJar("1.4.1", oldJar);
    serveRelease({"1.4.2", newJar, sha256Of(oldJar)});
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED}));
    EXPECT_FALSE(fs::exists(program.jar("1.4.2")));
    EXPECT_EQ(readFile(program.jar("1.4.1")), oldJar);
    expectStarted("1.4.1");
}

// What a program that read the whole of an endless answer would hold: the
// server sends 1 GiB of it. The program reads at most 64 KiB of a manifest.
constexpr long MEMORY_BOUND_KIB = 256 * 1024;

// The largest resident size of a run of the program, as GNU time measures it.
// (What wait4 gives this process for a child of its own is no measure: it
// includes the size of this process when it started the child, and under
// the sanitizers the test program itself holds more than the bound.)
long peakMemoryKiB(const Bootstrapper& program, ProgramResult& result)
{
    const TempDir temp;
    const fs::path peak = temp.path() / "peak";
    result = program.runUnder({"/usr/bin/time", "--quiet", "--format=%M", "--output=" + peak.string()});
    return std::stol(readFile(peak));
}

TEST_F(BootstrapRun, AnEndlessManifestIsRefusedWithMemoryBounded)
{
    program.installJar("1.4.1", oldJar);
    publish("1.4.2", newJar);
    serve("/launcher/latest.json", R"({"version": "1.4.2", "url": "u", "padding": ")");
    setMode("/launcher/latest.json", "endless");
    ProgramResult result;
    const long peak = peakMemoryKiB(program, result);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
    EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: " + CHECK_FAILED}));
    EXPECT_TRUE(jarRequests().empty());
    expectStarted("1.4.1");
    // Reading stopped at the bound; the rest stayed in the connection's buffers.
    EXPECT_LT(endlessBytesSent("/launcher/latest.json"), 16u << 20);
    EXPECT_LT(peak, MEMORY_BOUND_KIB);
}

TEST_F(BootstrapRun, AJarIsHeldToTheManifestsSize)
{
    const std::string size = std::to_string(newJar.size());
    const struct {
        const char* what;
        std::string size;
        std::string mode;
    } cases[] = {
        {"running past the size without end", size, "endless"},
        {"longer than the size", std::to_string(newJar.size() - 1), ""},
        {"shorter than the size", std::to_string(newJar.size() + 1), ""},
    };
    for (const auto& c : cases) {
        resetServer();
        fs::remove_all(program.installDir());
        program.installJar("1.4.1", oldJar);
        serveRelease({"1.4.2", newJar, "", c.size});
        if (!c.mode.empty()) setMode("/launcher/latest.jar", c.mode);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << c.what << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE})) << c.what;
        EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED})) << c.what;
        EXPECT_FALSE(fs::exists(program.jar("1.4.2"))) << c.what;
        EXPECT_EQ(readFile(program.jar("1.4.1")), oldJar) << c.what;
        if (!c.mode.empty()) {
            EXPECT_LT(endlessBytesSent("/launcher/latest.jar"), 16u << 20) << c.what;
        }
    }
    EXPECT_EQ(program.launches(std::size(cases)).size(), std::size(cases));
}

TEST_F(BootstrapRun, ShowsDownloadProgressOnATerminalOnly)
{
    publish("1.4.2", makeZip(3 << 20));
    const auto result = program.runOnTerminal();
    EXPECT_EQ(result.status, 0) << result.err;
    if (program.windows()) {
        const std::string text = visibleText(result.out);
        const auto update = text.find("Updatinglauncherfromv0.0.0tov1.4.2\n");
        const auto progress = text.find("Downloading:100%(3.0MiBof3.0MiB", update);
        const auto updated = text.find("\nLauncherupdatedsuccessfully.\n", progress);
        EXPECT_NE(update, std::string::npos) << text;
        EXPECT_NE(progress, std::string::npos) << text;
        EXPECT_NE(updated, std::string::npos) << text;
        return;
    }
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 7u) << result.out;
    EXPECT_EQ(lines[2], updateLine("0.0.0", "1.4.2"));
    EXPECT_EQ(lines[3].front(), '\r') << "the progress line is redrawn in place";
    EXPECT_NE(lines[3].find("\rDownloading: 100% (3.0 MiB of 3.0 MiB"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], UPDATED);
    EXPECT_EQ(lines.back(), BYE);
}

// A staged release: offered to the installs whose bucket for it is below
// rollout x 100, held back from the others; a first install takes it at
// any rollout. This install's bucket for 1.4.2 is 5566.
struct StagedRelease {
    const char* name;
    std::string installed; // none when empty
    std::string rollout;
    bool offered;
};

class StagedReleaseRun : public BootstrapRun, public ::testing::WithParamInterface<StagedRelease> {};

TEST_P(StagedReleaseRun, ReachesOnlyTheInstallsItsRolloutOffersItTo)
{
    const StagedRelease& c = GetParam();
    program.setInstallId("0123456789abcdef0123456789abcdef");
    if (!c.installed.empty()) program.installJar(c.installed, oldJar);
    publish("1.4.2", newJar, c.rollout);

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (c.offered) {
        EXPECT_EQ(linesOf(result.out),
                  Lines({START, REAP, updateLine(c.installed.empty() ? "0.0.0" : c.installed, "1.4.2"), UPDATED, LAUNCH,
                         BYE}));
        EXPECT_EQ(jarRequests().size(), 1u);
        expectStarted("1.4.2");
    } else {
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
        EXPECT_TRUE(jarRequests().empty());
        EXPECT_EQ(program.installedFiles(), Lines{"kelvralauncher_" + c.installed + ".jar"});
        EXPECT_EQ(program.logged("update"),
                  "v1.4.2 is published, not offered yet: bucket 5566 of 10000, rollout " + c.rollout + "%");
        expectStarted(c.installed);
    }
}

INSTANTIATE_TEST_SUITE_P(BootstrapRun, StagedReleaseRun,
                         ::testing::Values(StagedRelease{"RolloutZero", "1.4.1", "0", false},
                                           StagedRelease{"RolloutShortOfTheBucket", "1.4.1", "55", false},
                                           StagedRelease{"RolloutPastTheBucket", "1.4.1", "56", true},
                                           StagedRelease{"RolloutHundred", "1.4.1", "100", true},
                                           StagedRelease{"FirstInstallAtRolloutZero", "", "0", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootstrapProfile, NonAsciiProfileFolderWorks)
{
    resetServer();
    Bootstrapper program(u8"jos\u00e9");
    serveRelease({"1.4.2", makeZip()});
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("0.0.0", "1.4.2"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(fs::exists(program.jar("1.4.2")));
    const auto launches = program.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].at(2), program.jarSeen("1.4.2"));
    EXPECT_EQ(launches[0].at(4), program.installDirSeen());

    // On a console (on Windows, one that shows UTF-16 text) the log's path
    // shows as it is, accent included.
    setMode("/launcher/latest.json", "404");
    const auto failed = program.runOnTerminal();
    EXPECT_EQ(failed.status, 0) << failed.out;
    const std::string shown = visibleText(failed.out);
    EXPECT_NE(shown.find(visibleText("ERROR: " + CHECK_FAILED + "\n")), std::string::npos) << failed.out;
    EXPECT_NE(shown.find(visibleText(BYE + "\n" + program.seeLogLine() + "\n")), std::string::npos) << failed.out;
    resetServer();
}

} // namespace
