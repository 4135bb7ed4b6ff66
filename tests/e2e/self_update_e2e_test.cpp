// Whole runs of the program updating itself: the signed 1.0.0 program, run
// from a copy of its own, and its next release 1.0.1 published with
// tools/publish-bootstrapper. Only a release its keys signed for its platform,
// newer than itself and exactly the signed file, replaces the program's file;
// whatever else it meets, the run starts the launcher as it always does.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"
#include "launcher/release/release_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

const Lines RUN_CURRENT = {START, REAP, LAUNCH, BYE};
const Lines RUN_UPDATING = {START, REAP, selfUpdateLine("1.0.0", "1.0.1"), LAUNCH, BYE};
const Lines RUN_UPDATED = {START, REAP, selfUpdateLine("1.0.0", "1.0.1"), SELF_UPDATED, LAUNCH, BYE};

class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        startOver();
        program.installJar("1.0.0", launcherJar);
        copy = program.copyProgram(folder());
        original = readFile(copy);
    }
    void TearDown() override { resetServer(); }

    fs::path folder() const { return temp.path() / "program"; }
    std::string platform() const { return program.windows() ? "windows" : "linux"; }
    std::string manifestPath() const { return "/launcher/bootstrapper-" + platform() + ".json"; }
    std::string programPath() const { return "/launcher/" + program.publishedFileName(); }
    std::string nextRelease() const { return readFile(nextSignedProgram()); }

    // A server with the installed launcher's release only, so the runs' lines
    // are the program's own. tools/publish-launcher publishes it the first
    // time; later, the files it wrote are served again as they were.
    void startOver()
    {
        resetServer();
        program.forgetSerials();
        static std::vector<std::pair<fs::path, std::string>> published;
        if (!published.empty()) {
            for (const auto& [name, content] : published) {
                fs::create_directories((webRoot() / name).parent_path());
                writeFile(webRoot() / name, content);
            }
            return;
        }
        const fs::path jar = temp.path() / "launcher.jar";
        writeFile(jar, launcherJar);
        const auto result = publishLauncher(jar, "1.0.0", webRoot(), TEST_HOST, testKey("release-a.pem"));
        if (result.status != 0) throw std::runtime_error("publish-launcher failed: " + result.err);
        for (const auto& entry : fs::recursive_directory_iterator(webRoot()))
            if (entry.is_regular_file())
                published.emplace_back(fs::relative(entry.path(), webRoot()), readFile(entry.path()));
    }

    // Publishes the next release under this version, signed with the key, and
    // returns its manifest.
    std::string publishNext(const std::string& version = "1.0.1", const std::string& key = "release-a.pem",
                            const std::vector<std::string>& options = {})
    {
        const auto result =
            publishBootstrapper(nextSignedProgram(), version, webRoot(), platform(), testKey(key), options);
        if (result.status != 0) throw std::runtime_error("publish-bootstrapper failed: " + result.err);
        return readFile(webRoot() / manifestPath().substr(1));
    }

    std::size_t requestsFor(const std::string& path) const
    {
        const auto log = requestLog();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.rfind("GET " + path + "\t", 0) == 0; });
    }

    Lines folderContent() const { return fileNames(folder()); }

    // What the last run logged of its self-update (bootstrapper.log), "" when nothing.
    std::string logged() const
    {
        const fs::path log = program.installDir() / "bootstrapper.log";
        const std::string stage = " self-update: ";
        std::string last;
        for (const std::string& line : linesOf(fs::exists(log) ? readFile(log) : "")) {
            if (line.find(" start: ") != std::string::npos) last.clear();
            const auto at = line.find(stage);
            if (at != std::string::npos) last = line.substr(at + stage.size());
        }
        return last;
    }

    // The run printed these lines and started the launcher; the program's
    // file is what it was, alone in its folder.
    void expectKept(const ProgramResult& result, const Lines& lines, const std::string& what)
    {
        EXPECT_EQ(result.status, 0) << what << result.err;
        EXPECT_EQ(linesOf(result.out), lines) << what;
        EXPECT_EQ(result.err, "") << what;
        EXPECT_TRUE(readFile(copy) == original) << what << ": the program's file changed";
        EXPECT_EQ(folderContent(), Lines{program.programFileName()}) << what;
        ++runs;
        EXPECT_EQ(program.launches(runs).size(), runs) << what << ": the launcher did not start";
    }

    Bootstrapper program{"kelvra", ReleaseKeys::Test};
    TempDir temp;
    const std::string launcherJar = makeJar();
    fs::path copy;
    std::string original;
    std::size_t runs = 0;
};

TEST_F(SelfUpdate, ReplacesItselfWithTheSignedNewerReleaseWhichRunsNextTime)
{
    publishNext();
    const auto updating = program.run(copy, folder());
    EXPECT_EQ(updating.status, 0) << updating.err;
    EXPECT_EQ(linesOf(updating.out), RUN_UPDATED);
    EXPECT_EQ(updating.err, "");
    EXPECT_TRUE(readFile(copy) == nextRelease()) << "the program's file is not the release";
    // Windows: the replaced file, still running, was moved aside.
    EXPECT_EQ(fs::exists(fs::path(copy.string() + ".old")), program.windows());
    EXPECT_EQ(requestsFor(programPath()), 1u);
    EXPECT_EQ(logged(), "v1.0.1 is published, v1.0.0 runs; it takes the program's place");

    const auto next = program.run(copy, folder());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(linesOf(next.out), RUN_CURRENT);
    EXPECT_EQ(folderContent(), Lines{program.programFileName()}) << "the next run left the old file";
    EXPECT_EQ(requestsFor(programPath()), 1u);
    EXPECT_EQ(logged(), "v1.0.1 is published, v1.0.1 runs");
    EXPECT_EQ(program.programVersion(copy), program.windows() ? "1.0.1 1.0.1.0" : "1.0.1");

    const auto launches = program.launches(2);
    ASSERT_EQ(launches.size(), 2u);
    for (const auto& launch : launches) EXPECT_EQ(launch.at(2), program.jarSeen("1.0.0"));
}

// A virus scanner reads the program's own file, and each new file beside it
// as it comes: the check before the swap, the download's rename and the swap
// wait for them, and go through.
TEST_F(SelfUpdate, WaitsForAScannerHoldingTheProgramsFiles)
{
    if (!program.windows()) GTEST_SKIP() << "files are not held on Linux";
    publishNext();
    const std::string name = program.programFileName();
    const auto scanner = program.holdLikeAScanner(folder(), {name, name + ".new.part", name + ".new"},
                                                  std::chrono::milliseconds(3000), std::chrono::milliseconds(30000));
    const auto updating = program.run(copy, folder());
    EXPECT_EQ(updating.status, 0) << updating.err;
    const Lines lines = linesOf(updating.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), SELF_UPDATED), lines.end()) << updating.out;
    EXPECT_TRUE(readFile(copy) == nextRelease()) << "the program's file is not the release";
    EXPECT_EQ(logged(), "v1.0.1 is published, v1.0.0 runs; it takes the program's place");
}

TEST_F(SelfUpdate, WaitsForAStagedReleaseToReachThisInstall)
{
    program.setInstallId("0123456789abcdef0123456789abcdef"); // bucket 5566 for 1.0.1
    publishNext("1.0.1", "release-a.pem", {"--rollout", "55"});
    expectKept(program.run(copy, folder()), RUN_CURRENT, "not offered yet");
    EXPECT_EQ(requestsFor(programPath()), 0u);
    EXPECT_EQ(logged(), "v1.0.1 is published, v1.0.0 runs; not offered yet: bucket 5566 of 10000, rollout 55%");

    publishNext("1.0.1", "release-a.pem", {"--rollout", "56"});
    const auto updating = program.run(copy, folder());
    EXPECT_EQ(linesOf(updating.out), RUN_UPDATED) << updating.err;
    EXPECT_TRUE(readFile(copy) == nextRelease()) << "the program's file is not the release";
}

TEST_F(SelfUpdate, TakesOnlyANewerReleaseSignedByItsKeysForItsPlatform)
{
    const std::string manifest = publishNext();
    const std::string next = nextRelease();
    // The manifest signed anew, as no publishing tool signs it.
    const auto signedAs = [&](const std::string& kind, const std::string& key = "release-a.pem") {
        const std::string statement = statementOf(manifest, kind);
        return withMember(manifest, "signature", quoted(signStatement(statement, testKey(key))));
    };
    const std::string otherPlatform = program.windows() ? "linux" : "windows";
    const std::string notSigned = "the manifest is not readable, or not signed by a built-in release key";
    // The 1.0.1 program published as an older version, on purpose.
    const std::vector<std::string> olderOnPurpose = {"--force-version", "--force-program-version"};
    const struct {
        const char* what;
        std::string manifest;  // none: not published
        std::string logged;    // the start of what the run logs
        std::string mode = {}; // how the server answers for the manifest (support/test_server.py)
    } cases[] = {
        // No release published is no failure; a server that fails is one.
        {"no manifest", "", "no release of the program is published"},
        {"a manifest gone (410)", manifest, "no release of the program is published", "410"},
        {"a server error", manifest, "Server answered HTTP 500: HTTP status 500", "500"},
        {"signed by another key", signedAs(bootstrapperRelease(platform()), "other.pem"), notSigned},
        {"a launcher release's signature", signedAs(LAUNCHER_RELEASE), notSigned},
        {"the other platform's signature", signedAs(bootstrapperRelease(otherPlatform)), notSigned},
        {"a changed version", withMember(manifest, "version", quoted("1.0.2")), notSigned},
        {"a lower version", publishNext("0.9.9", "release-a.pem", olderOnPurpose), "v0.9.9 is published, v1.0.0 runs"},
        {"the same version", publishNext("1.0.0", "release-a.pem", olderOnPurpose), "v1.0.0 is published, v1.0.0 runs"},
    };
    for (const auto& c : cases) {
        startOver();
        publishNext();
        if (c.manifest.empty())
            fs::remove(webRoot() / manifestPath().substr(1));
        else
            serve(manifestPath(), c.manifest);
        if (!c.mode.empty()) setMode(manifestPath(), c.mode);
        expectKept(program.run(copy, folder()), RUN_CURRENT, c.what);
        EXPECT_EQ(requestsFor(manifestPath()), 1u) << c.what;
        EXPECT_EQ(requestsFor(programPath()), 0u) << c.what;
        EXPECT_EQ(logged().substr(0, c.logged.size()), c.logged) << c.what << ": " << logged();
    }

    // The same statement signed for this platform is taken.
    startOver();
    publishNext();
    serve(manifestPath(), signedAs(bootstrapperRelease(platform())));
    const auto result = program.run(copy, folder());
    EXPECT_EQ(linesOf(result.out), RUN_UPDATED) << result.err;
    EXPECT_TRUE(readFile(copy) == next);
}

TEST_F(SelfUpdate, KeepsItselfWhenTheDownloadIsNotTheSignedFile)
{
    const std::string next = nextRelease();
    std::string sameSizeOtherContent = next;
    sameSizeOtherContent[next.size() / 2] ^= 0x01;
    const struct {
        const char* what;
        std::string served;
        std::string mode;
    } cases[] = {
        {"a byte more", next + "x", ""},
        {"a byte less", next.substr(0, next.size() - 1), ""},
        {"another file of the signed size", sameSizeOtherContent, ""},
        {"bytes without end", next, "endless"},
        {"not found", next, "404"},
    };
    for (const auto& c : cases) {
        startOver();
        publishNext();
        serve(programPath(), c.served);
        if (!c.mode.empty()) setMode(programPath(), c.mode);
        expectKept(program.run(copy, folder()), RUN_UPDATING, c.what);
        EXPECT_EQ(requestsFor(programPath()), 1u) << c.what;
        const std::string cause = "v1.0.1 is published, v1.0.0 runs; the download failed: ";
        EXPECT_EQ(logged().substr(0, cause.size()), cause) << c.what << ": " << logged();
    }
}

// The new program is run with --version before it takes over: the fake
// runtime stands in for one that ends with status 1 there, or names another
// version (KELVRA_FAKE_VERSION). It is rejected, silently, and not
// downloaded again until a newer release is published. (Two tests: one in
// each half of the runs under Wine.) The publishing tool is told to publish
// it though it does not say it is the version published.
class NewProgramTry : public SelfUpdate {
protected:
    void publishFake(const std::string& version)
    {
        const auto result = publishBootstrapper(fake, version, webRoot(), platform(), testKey("release-a.pem"),
                                                {"--force-program-version"});
        if (result.status != 0) throw std::runtime_error("publish-bootstrapper failed: " + result.err);
    }

    void expectRejected(const std::string& cause)
    {
        publishFake("1.0.1");
        expectKept(program.run(copy, folder()), RUN_UPDATING, cause);
        EXPECT_EQ(logged(), "v1.0.1 is published, v1.0.0 runs; v1.0.1 was rejected: " + cause);

        expectKept(program.run(copy, folder()), RUN_CURRENT, cause);
        EXPECT_EQ(requestsFor(programPath()), 1u) << "downloaded again";
        EXPECT_EQ(logged(), "v1.0.1 is published, v1.0.0 runs, but it was tried and rejected before");
    }

    const fs::path fake = std::getenv("KELVRA_E2E_FAKE_JAVA");
};

TEST_F(NewProgramTry, OneNamingAnotherVersionIsRejected)
{
    program.setEnvironment("KELVRA_FAKE_VERSION", "1.0.2");
    expectRejected("the new program says it is \"1.0.2\", not 1.0.1");
}

TEST_F(NewProgramTry, OneEndingWithStatus1IsRejectedUntilANewerReleaseIsPublished)
{
    expectRejected("the new program ended with status 1 on --version");

    // A newer release is tried: this one answers with its version, and takes over.
    program.setEnvironment("KELVRA_FAKE_VERSION", "1.0.3");
    publishFake("1.0.3");
    const auto result = program.run(copy, folder());
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, selfUpdateLine("1.0.0", "1.0.3"), SELF_UPDATED, LAUNCH, BYE}))
        << result.err;
    EXPECT_TRUE(readFile(copy) == readFile(fake));
}

TEST_F(SelfUpdate, LeavesAProgramInAFolderItCannotWrite)
{
    publishNext();
    expectKept(program.runInReadOnlyFolder(copy), RUN_CURRENT, "read-only folder");
    EXPECT_EQ(requestsFor(manifestPath()), 1u);
    EXPECT_EQ(requestsFor(programPath()), 0u);
    // Linux sees the read-only file system in the program's file already.
    const std::string cause =
        "v1.0.1 is published, v1.0.0 runs; "
        + std::string(program.windows() ? "no file can be created beside the program"
                                        : "the program's file is not writable: Read-only file system");
    EXPECT_EQ(logged().substr(0, cause.size()), cause) << logged();
}

TEST_F(SelfUpdate, AnUpdateKilledMidwayLeavesTheProgramWorking)
{
    publishNext();
    setMode(programPath(), "stall");
    auto running = program.start(copy);
    ASSERT_TRUE(
        waitUntil([&] { return running->outputSoFar().find(selfUpdateLine("1.0.0", "1.0.1")) != std::string::npos; },
                  std::chrono::seconds(60)));
    // Half the program has come when the server stalls.
    ASSERT_TRUE(waitUntil([&] { return requestsFor(programPath()) > 0; }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    running.reset(); // killed
    EXPECT_TRUE(readFile(copy) == original);

    setMode(programPath(), "");
    const auto result = program.run(copy, folder());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), RUN_UPDATED);
    EXPECT_TRUE(readFile(copy) == nextRelease());
}

TEST_F(SelfUpdate, EndsACopyStillRunningFromTheReplacedFile)
{
    // A copy started from the program's file before another run replaced it:
    // a sleeper under the program's name, then its file moved aside (Windows)
    // or renamed over (Linux), as the update does.
    TempDir elsewhere;
    auto sleeper = program.startSleeper(folder(), program.programFileName());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder() / "probes.log"); }, std::chrono::seconds(30)))
        << "the sleeper never started";
    if (program.windows()) fs::rename(copy, copy.string() + ".old");
    fs::copy_file(nextSignedProgram(), elsewhere.path() / "program");
    fs::rename(elsewhere.path() / "program", copy);

    const auto result = program.run(copy, folder());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), RUN_CURRENT);
    EXPECT_TRUE(waitUntil([&] { return !sleeper->running(); }, std::chrono::seconds(15)))
        << "the copy of the replaced file still runs";
    EXPECT_FALSE(fs::exists(fs::path(copy.string() + ".old")));
}

TEST_F(SelfUpdate, RemovesOnlyWhatItsOwnUpdatesLeave)
{
    // No release of the program published: the run only tidies up. A .old is
    // what Windows' update leaves; on Linux it is someone's backup.
    const std::string name = program.programFileName();
    for (const char* suffix : {".old", ".new", ".new.part"}) writeFile(folder() / (name + suffix), "left beside it");
    const auto result = program.run(copy, folder());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), RUN_CURRENT);
    EXPECT_EQ(folderContent(), program.windows() ? Lines{name} : Lines({name, name + ".old"}));
    EXPECT_TRUE(readFile(copy) == original);
}

// Linux, started through the dynamic loader (a way round a folder mounted
// noexec): the system names the loader as the program. A copy of the loader
// stands in for the system's, which the test never puts at risk.
TEST_F(SelfUpdate, StartedThroughTheLoaderItLeavesTheLoaderAndItsProgramsAlone)
{
    if (program.windows()) GTEST_SKIP() << "Linux's dynamic loader";
    const fs::path systemLoader = fs::canonical("/lib64/ld-linux-x86-64.so.2");
    const fs::path loader = temp.path() / "loader" / "ld-linux-x86-64.so.2";
    fs::create_directories(loader.parent_path());
    fs::copy_file(systemLoader, loader);
    const std::string loaderBytes = readFile(loader);
    auto sleeper = program.startThroughLoader(loader, {"/bin/sleep", "300"});
    const fs::path sleeperFile = "/proc/" + std::to_string(sleeper->pid()) + "/exe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (fs::read_symlink(sleeperFile, error) != loader && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(fs::read_symlink(sleeperFile, error), loader) << "the sleeper never started";
    publishNext();

    const auto result = program.runThroughLoader(loader, copy, folder());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), RUN_CURRENT);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sleeper->running()) << "a program started through the same loader was ended";
    EXPECT_TRUE(readFile(loader) == loaderBytes) << "the loader's file changed";
    EXPECT_EQ(fileNames(loader.parent_path()), Lines{"ld-linux-x86-64.so.2"});
    EXPECT_TRUE(readFile(copy) == original);
    EXPECT_EQ(requestsFor(manifestPath()), 0u);
    EXPECT_EQ(program.launches().size(), 1u);
    const std::string why = "this program's code comes from " + copy.string() + ", not from " + loader.string()
                            + ", the file the system names (started through the dynamic loader)";
    EXPECT_EQ(logged(), "nothing replaced: " + why);
    const std::string log = readFile(program.installDir() / "bootstrapper.log");
    EXPECT_NE(log.find(" instances: none ended by name: " + why + "\n"), std::string::npos) << log;
}

// Windows lets a running program's file be renamed, not replaced, so the
// swap is two renames, and a run ended between them (there only: before, the
// program is in place, see above; after, the new one is) leaves no program
// under its name. The log says how to put it back before the swap begins.
TEST_F(SelfUpdate, BeforeTheSwapTheLogSaysHowToPutTheProgramBack)
{
    publishNext();
    const auto updating = program.run(copy, folder());
    EXPECT_EQ(updating.status, 0) << updating.err;
    EXPECT_EQ(linesOf(updating.out), RUN_UPDATED);
    const std::string name = program.programFileName();
    const std::string step = " self-update: v1.0.1 takes the program's place next: should " + program.nativePath(copy)
                             + " be missing after this run, rename " + name + ".old beside it back to " + name + "\n";
    const std::string log = readFile(program.installDir() / "bootstrapper.log");
    const auto said = log.find(step);
    if (!program.windows()) {
        EXPECT_EQ(said, std::string::npos) << "Linux replaces the program in one rename\n" << log;
        return;
    }
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_LT(said, log.find(" self-update: v1.0.1 is published, v1.0.0 runs; it takes the program's place")) << log;

    // What a run ended between the renames leaves: the program aside, the new
    // one downloaded beside it. The step mends it, and the next run updates.
    fs::rename(copy, copy.string() + ".new");
    EXPECT_EQ(folderContent(), Lines({name + ".new", name + ".old"}));
    fs::rename(copy.string() + ".old", copy);
    EXPECT_TRUE(readFile(copy) == original);
    const auto mended = program.run(copy, folder());
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(linesOf(mended.out), RUN_UPDATED);
    EXPECT_TRUE(readFile(copy) == nextRelease());
}

TEST_F(SelfUpdate, TheVersionQueryPrintsTheVersionAndNothingElseHappens)
{
    publishNext();
    const auto result = program.run(copy, folder(), {"--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines{"1.0.0"});
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(requestLog().empty());
    EXPECT_TRUE(readFile(copy) == original);
    EXPECT_FALSE(fs::exists(program.installDir() / "bootstrapper.log")) << "a run took place";
}

TEST(SelfUpdateUnsigned, AProgramWithoutReleaseKeysNeverLooksForItself)
{
    resetServer();
    Bootstrapper program;
    TempDir temp;
    program.installJar("1.0.0", makeZip());
    serveRelease({"1.0.0"});
    const std::string platform = program.windows() ? "windows" : "linux";
    ASSERT_EQ(publishBootstrapper(nextSignedProgram(), "1.0.1", webRoot(), platform, testKey("release-a.pem")).status,
              0);
    const fs::path copy = program.copyProgram(temp.path());
    const std::string original = readFile(copy);

    const auto result = program.run(copy, temp.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), RUN_CURRENT);
    EXPECT_EQ(requestLog().size(), 1u) << "the launcher's manifest only";
    EXPECT_TRUE(readFile(copy) == original);
    const std::string log = readFile(program.installDir() / "bootstrapper.log");
    EXPECT_EQ(log.find(" self-update: "), std::string::npos) << log;
    resetServer();
}

} // namespace
