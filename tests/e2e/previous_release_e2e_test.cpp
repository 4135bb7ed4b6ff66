// The previous release, as the real publishing tools put it on the test
// server (previous.json, and each jar at its versioned path), taken by the
// program built with the test release keys where the current release is not
// for the install: a first install outside a staged release's rollout or
// after a halt, and an install whose only jar did not start. Where none is
// published, or previous.json is one the program must refuse, it behaves as
// it did before there was one.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"
#include "launcher/release/release_signature.h"
#include "launcher/release/rollout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

const std::string PREVIOUS_PATH = "/launcher/previous.json";

class PreviousRelease : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // The jar of a release: one of its own for each version.
    const std::string& jarOf(const std::string& version)
    {
        auto& jar = jars[version];
        if (jar.empty()) jar = makeJar(1000 + 100 * jars.size());
        return jar;
    }

    // Publishes the release with the real tool, signed with a built-in key.
    void publish(const std::string& version, const std::vector<std::string>& options = {})
    {
        const fs::path jar = temp.path() / ("launcher-" + version + ".jar");
        writeFile(jar, jarOf(version));
        const auto result = publishLauncher(jar, version, webRoot(), TEST_HOST, testKey("release-a.pem"), {}, options);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // 1.1.0 at 100 %, then 1.2.0 staged at this rollout: 1.1.0 is the previous release.
    void publishStaged(const std::string& rollout)
    {
        ASSERT_NO_FATAL_FAILURE(publish("1.1.0"));
        ASSERT_NO_FATAL_FAILURE(publish("1.2.0", {"--rollout", rollout}));
    }

    // Gives the install an id whose bucket for the version is inside the
    // cut of the rollout, or outside it; returns the bucket.
    std::uint32_t placeInstall(const std::string& version, int rollout, bool inside)
    {
        for (unsigned number = 0;; ++number) {
            char id[33];
            std::snprintf(id, sizeof id, "%032x", number);
            const std::uint32_t bucket = rolloutBucket(id, version);
            if ((bucket < static_cast<std::uint32_t>(rollout) * 100) == inside) {
                program.setInstallId(id);
                return bucket;
            }
        }
    }

    std::string installLog() const { return program.logged("install"); }

    Bootstrapper program{"kelvra", ReleaseKeys::Test};
    TempDir temp;
    std::map<std::string, std::string> jars;
};

const Lines FIRST_INSTALL_OF_PREVIOUS = {START, REAP, updateLine("0.0.0", "1.1.0"), UPDATED, LAUNCH, BYE};
const Lines FIRST_INSTALL_OF_CURRENT = {START, REAP, updateLine("0.0.0", "1.2.0"), UPDATED, LAUNCH, BYE};

// Which release a first install takes during a staged release: the
// previous one outside the cut, as after a halt; the current one inside,
// as an update would. Each from its versioned path; the log says which and
// why.
TEST_F(PreviousRelease, AFirstInstallOutsideAStagedReleaseTakesThePreviousOne)
{
    const struct {
        const char* what;
        std::string rollout;
        bool inside;
        std::string taken;
        std::string why; // the log's account, after "a first install takes v<taken>, ", up to the bucket
    } cases[] = {
        {"outside the cut of 10 %", "10", false, "1.1.0",
         "the previous release: v1.2.0 is published, not offered yet: bucket "},
        {"inside the cut of 10 %", "10", true, "1.2.0", "the current release: offered to this install: bucket "},
        {"after a halt", "0", false, "1.1.0", "the previous release: v1.2.0 is published, not offered yet: bucket "},
    };
    Lines started;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetServer();
        fs::remove_all(program.installDir());
        if (c.rollout == "0") {
            // Halted as release-health halts: its rollout lowered to 0 % by a refresh.
            ASSERT_NO_FATAL_FAILURE(publishStaged("50"));
            const auto halted =
                runPublishingTool("publish-launcher", {"--refresh", webRoot().string(), "--sign-key",
                                                       testKey("release-a.pem").string(), "--rollout", "0"});
            ASSERT_EQ(halted.status, 0) << halted.err;
        } else {
            ASSERT_NO_FATAL_FAILURE(publishStaged(c.rollout));
        }
        const auto bucket = placeInstall("1.2.0", std::stoi(c.rollout), c.inside);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), c.taken == "1.1.0" ? FIRST_INSTALL_OF_PREVIOUS : FIRST_INSTALL_OF_CURRENT);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(readFile(program.jar(c.taken)) == jarOf(c.taken));
        EXPECT_EQ(program.installedFiles(),
                  Lines({"kelvralauncher_" + c.taken + ".jar", "kelvralauncher_" + c.taken + ".jar.java",
                         "kelvralauncher_" + c.taken + ".jar.stderr"}));
        EXPECT_EQ(jarRequests(), Lines({"GET " + releaseJarPath(c.taken)}));
        EXPECT_EQ(installLog(), "a first install takes v" + c.taken + ", " + c.why + std::to_string(bucket)
                                    + " of 10000, rollout " + c.rollout + "%");
        started.push_back(c.taken);
        EXPECT_EQ(program.startedVersions(started.size()), started);
        EXPECT_EQ(reportRequests(), Lines({"GET /launcher/health/" + c.taken + "/started"}));
    }
}

// A first install inside the cut whose release does not start, with
// nothing older installed, ends on the previous release: installed from its
// versioned path, started watched, both starts reported, status 0. The
// next run behaves as any install that fell back.
TEST_F(PreviousRelease, ABrokenFirstInstallEndsOnThePreviousRelease)
{
    ASSERT_NO_FATAL_FAILURE(publishStaged("10"));
    placeInstall("1.2.0", 10, true);
    program.endJarStart("1.2.0", 1, 0, "Error: the broken release\n");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, updateLine("0.0.0", "1.2.0"), UPDATED, LAUNCH, fallbackLine("1.2.0", "1.1.0"), BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(program.startedVersions(2), Lines({"1.2.0", "1.1.0"}));
    EXPECT_TRUE(readFile(program.jar("1.1.0")) == jarOf("1.1.0"));
    EXPECT_TRUE(fs::exists(program.installDir() / "kelvralauncher_1.2.0.jar.failed"));
    EXPECT_EQ(jarRequests(), Lines({"GET " + releaseJarPath("1.2.0"), "GET " + releaseJarPath("1.1.0")}));
    EXPECT_EQ(reportRequests(),
              Lines({"GET /launcher/health/1.1.0/started", "GET /launcher/health/1.2.0/did-not-start?status=1"}));

    const auto next = program.run();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(program.startedVersions(3), Lines({"1.2.0", "1.1.0", "1.1.0"}));
    EXPECT_EQ(jarRequests().size(), 2u);
}

// A second run, started while the first fetches the previous release after
// its first install's release did not start, ends no copy: the watch's lock
// is held, and the jar that did not start pending again, until the previous
// release has started, so the second run waits, saying so, then starts what
// the first left. The first run's fallback stands.
TEST_F(PreviousRelease, ASecondRunWaitsWhileTheFallbackFetchesThePreviousRelease)
{
    ASSERT_NO_FATAL_FAILURE(publishStaged("100"));
    program.endJarStart("1.2.0", 1, 0);
    const fs::path previousJar = webRoot() / releaseJarPath("1.1.0").substr(1);
    setMode(releaseJarPath("1.1.0"), "touch .asked; await .go; head; body");
    const auto first = program.start();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(previousJar.string() + ".asked"); }, std::chrono::seconds(60)))
        << first->outputSoFar();
    const auto second = program.start();
    const std::string waiting = "Waiting for the launcher to start...";
    EXPECT_TRUE(
        waitUntil([&] { return second->outputSoFar().find(waiting) != std::string::npos; }, std::chrono::seconds(30)))
        << second->outputSoFar();
    writeFile(previousJar.string() + ".go", "");

    const auto fellBack = first->wait();
    EXPECT_EQ(fellBack.status, 0) << fellBack.err;
    EXPECT_EQ(linesOf(fellBack.out),
              Lines({START, REAP, updateLine("0.0.0", "1.2.0"), UPDATED, LAUNCH, fallbackLine("1.2.0", "1.1.0"), BYE}));
    const auto waited = second->wait();
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(linesOf(waited.out), Lines({START, waiting, REAP, LAUNCH, BYE}));
    EXPECT_EQ(program.startedVersions(3), Lines({"1.2.0", "1.1.0", "1.1.0"}));
    EXPECT_EQ(reportRequests(),
              Lines({"GET /launcher/health/1.1.0/started", "GET /launcher/health/1.2.0/did-not-start?status=1"}));
    EXPECT_EQ(program.installedFiles(),
              Lines({"kelvralauncher_1.1.0.jar", "kelvralauncher_1.1.0.jar.java", "kelvralauncher_1.1.0.jar.stderr",
                     "kelvralauncher_1.2.0.jar", "kelvralauncher_1.2.0.jar.failed", "kelvralauncher_1.2.0.jar.java",
                     "kelvralauncher_1.2.0.jar.stderr"}));
}

// A run that finds the only installed jar set aside (its fallback cut
// short by a crash or a power loss) takes the previous release the same way.
TEST_F(PreviousRelease, ARunThatFindsTheOnlyJarSetAsideTakesThePreviousRelease)
{
    ASSERT_NO_FATAL_FAILURE(publishStaged("100"));
    program.installJar("1.2.0", jarOf("1.2.0"));
    writeFile(program.installDir() / "kelvralauncher_1.2.0.jar.failed", "exit status 1\n");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, fallbackLine("1.2.0", "1.1.0"), BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(program.startedVersions(1), Lines({"1.1.0"}));
    EXPECT_EQ(jarRequests(), Lines({"GET " + releaseJarPath("1.1.0")}));
}

// Without previous.json, or with one the program must refuse, a first
// install takes the current release and a broken one ends as it did: "did
// not start", status 1. The log says why no previous release was taken.
TEST_F(PreviousRelease, WithoutAPreviousReleaseItWillTakeEverythingBehavesAsBefore)
{
    const auto resigned = [](const std::string& manifest, const std::string& kind) {
        return withMember(manifest, "signature",
                          quoted(signStatement(statementOf(manifest, kind), testKey("release-a.pem"))));
    };
    const struct {
        const char* what;
        std::string previous; // how previous.json is changed: "none", "current kind", "newer"
        std::string why;
    } cases[] = {
        {"none published", "none", "no previous release is published"},
        {"signed under the current release's first line", "current kind",
         "the previous release's manifest: the manifest is not readable, or not signed by a built-in release key"},
        {"naming a release newer than the current one", "newer",
         "v1.3.0, the previous release, is not older than v1.2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetServer();
        program.forgetSerials();
        fs::remove_all(program.installDir());
        ASSERT_NO_FATAL_FAILURE(publishStaged("10"));
        const std::string previous = readFile(webRoot() / "launcher/previous.json");
        if (c.previous == "none")
            fs::remove(webRoot() / "launcher/previous.json");
        else if (c.previous == "current kind")
            serve(PREVIOUS_PATH, resigned(previous, LAUNCHER_RELEASE));
        else
            serve(PREVIOUS_PATH, resigned(withMember(previous, "version", quoted("1.3.0")), PREVIOUS_RELEASE));
        const auto bucket = placeInstall("1.2.0", 10, false);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), FIRST_INSTALL_OF_CURRENT);
        EXPECT_EQ(installLog(), "a first install takes v1.2.0, the current release, though v1.2.0 is published, not "
                                "offered yet: bucket "
                                    + std::to_string(bucket) + " of 10000, rollout 10%: " + c.why);
        EXPECT_EQ(jarRequests(), Lines({"GET " + releaseJarPath("1.2.0")}));

        // A broken current release: nothing to fall back on.
        fs::remove_all(program.installDir());
        program.forgetSerials();
        placeInstall("1.2.0", 10, true);
        program.endJarStart("1.2.0", 1, 0);
        const auto broken = program.run();
        EXPECT_EQ(broken.status, 1);
        EXPECT_EQ(linesOf(broken.out), Lines({START, REAP, updateLine("0.0.0", "1.2.0"), UPDATED, LAUNCH,
                                              "Launcher v1.2.0 did not start."}));
        EXPECT_EQ(linesOf(broken.err), program.errorLines({LAUNCH_FAILED}));
        EXPECT_EQ(program.logged("previous release"), "none to start in place of v1.2.0: " + c.why);
        fs::remove(program.binDir() / "kelvralauncher_1.2.0.jar.exit");
    }
}

// A host published by older tools has no versioned paths: the jar comes
// from latest.jar, once its versioned path answered 404.
TEST_F(PreviousRelease, AHostOfOlderToolsServesTheJarAsLatestJar)
{
    Bootstrapper plain;
    serveRelease(checked({"1.2.0", jarOf("1.2.0")}));
    const auto result = plain.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), FIRST_INSTALL_OF_CURRENT);
    EXPECT_TRUE(readFile(plain.jar("1.2.0")) == jarOf("1.2.0"));
    EXPECT_EQ(jarRequests(), Lines({"GET " + releaseJarPath("1.2.0"), "GET " + JAR_PATH}));
}

} // namespace
