// The maker's Java runtime, published by tools/publish-runtime (a runtime of
// the fake java and a release file), taken by the program built with the
// test release keys where a run would otherwise stop for want of Java, and
// by runs on that runtime when a newer one is published; refused, with
// today's lines, when it is not the one signed.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

std::string runtimeBanner(const std::string& version)
{
    return "openjdk version \"" + version + "\" 2024-10-15\nOpenJDK Runtime Environment\n";
}

std::string installingLine(const std::string& version)
{
    return "Installing Java " + version + " for the launcher...";
}

// The bulk of a runtime, alike in each version: bytes that do not compress,
// so that the archive of the next version is built from the last one's.
std::string modules()
{
    std::string bytes(300 * 1024, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

class MakerRuntimeRun : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    std::string platform() const { return program.windows() ? "windows" : "linux"; }

    // Publishes a runtime of the fake java, signed with the key, and returns its manifest.
    std::string publishRuntime(const std::string& version, const std::string& key = "release-a.pem")
    {
        auto made = made_.find(version);
        if (made == made_.end()) {
            const fs::path runtime =
                program.addRuntime("maker-" + version, runtimeBanner(version), "JAVA_VERSION=\"" + version + "\"\n");
            writeFile(runtime / "lib" / "modules", modules());
            made = made_.emplace(version, runtime).first;
        }
        const auto result = ::publishRuntime(made->second, platform(), webRoot(), testKey(key));
        if (result.status != 0) throw std::runtime_error("publish-runtime failed: " + result.err);
        return readFile(webRoot() / "launcher" / ("runtime-" + platform() + ".json"));
    }

    // Publishes a launcher jar of this version whose main class needs this Java release.
    void publishJar(const std::string& version, int java)
    {
        const fs::path jar = scratch.path() / ("launcher-" + version + ".jar");
        writeFile(jar, makeJar(3000, java + 44));
        const auto result = publishLauncher(jar, version, webRoot(), TEST_HOST, testKey("release-a.pem"));
        if (result.status != 0) throw std::runtime_error("publish-launcher failed: " + result.err);
    }

    // The server anew, serving this runtime and the launcher 1.0.0, which needs Java 21.
    void serveAnew(const std::string& runtime)
    {
        resetServer();
        publishRuntime(runtime);
        publishJar("1.0.0", 21);
    }

    fs::path runtimes() const { return program.installDir() / "runtimes"; }

    std::size_t requests(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& line : requestLog()) count += line.rfind("GET " + path + "\t", 0) == 0;
        return count;
    }

    std::string manifestPath() const { return "/launcher/runtime-" + platform() + ".json"; }
    std::string archivePath(const std::string& version) const
    {
        return "/launcher/runtimes/" + platform() + "-" + version + ".zip";
    }

    // The launcher started once, by the maker's runtime of this version, with the jar of that version.
    void expectStartedByTheMakersRuntime(const std::string& runtime, const std::string& jar)
    {
        const auto launches = program.launchesIn(runtimes() / runtime / "bin");
        ASSERT_EQ(launches.size(), 1u) << runtime;
        EXPECT_EQ(launches[0],
                  Lines({program.launcherRuntime(), "-jar", program.jarSeen(jar), "--dir", program.installDirSeen()}));
        const std::string separator = program.windows() ? "\\" : "/";
        const std::string bin =
            program.installDirSeen() + separator + "runtimes" + separator + runtime + separator + "bin";
        EXPECT_EQ(program.loggedAll("runtime").back(), "the launcher starts with the maker's runtime in " + bin);
    }

    // The run printed today's lines for no Java at all, and left no runtime.
    void expectTodaysMissingJava(const ProgramResult& result, const Lines& out, const std::string& what)
    {
        EXPECT_EQ(result.status, 1) << what;
        EXPECT_EQ(linesOf(result.out), out) << what;
        EXPECT_EQ(linesOf(result.err), program.errorLines(MISSING_JAVA_ERRORS)) << what;
        EXPECT_FALSE(program.launchLogged()) << what;
        EXPECT_TRUE(!fs::exists(runtimes()) || fileNames(runtimes()).empty()) << what;
        if (!program.windows()) {
            EXPECT_EQ(program.browserAddress(),
                      "https://download.oracle.com/java/21/latest/jdk-21_linux-x64_bin.tar.gz")
                << what;
        }
    }

    Bootstrapper program{"kelvra", ReleaseKeys::Test};
    TempDir scratch;

private:
    std::map<std::string, fs::path> made_; // the runtimes made so far, by version
};

TEST_F(MakerRuntimeRun, WithNoJavaAtAllTheRuntimeIsInstalledAndStartsTheLauncher)
{
    program.removeJava();
    serveAnew("21.0.5");

    const auto first = program.run();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(linesOf(first.out),
              Lines({START, REAP, installingLine("21.0.5"), updateLine("0.0.0", "1.0.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(fileNames(runtimes()), Lines({"21.0.5", "21.0.5.zip"}));
    expectStartedByTheMakersRuntime("21.0.5", "1.0.0");

    // An unpack cut short, its archive whole: unpacked anew, and nothing fetched again.
    fs::remove_all(runtimes() / "21.0.5");
    writeFile(runtimes() / ".21.0.5.unpacking" / "bin" / "half", "");
    serveAnew("21.0.5");
    const auto cut = program.run();
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(linesOf(cut.out), Lines({START, REAP, installingLine("21.0.5"), LAUNCH, BYE}));
    EXPECT_EQ(requests(archivePath("21.0.5")), 0u);
    EXPECT_EQ(fileNames(runtimes()), Lines({"21.0.5", "21.0.5.zip"}));
    expectStartedByTheMakersRuntime("21.0.5", "1.0.0");

    // Up to date, on the maker's runtime: its manifest is read again, and nothing more is fetched.
    serveAnew("21.0.5");
    const auto second = program.run();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(linesOf(second.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(requests(manifestPath()), 1u);
    EXPECT_EQ(requests(archivePath("21.0.5")), 0u);
}

TEST_F(MakerRuntimeRun, AReleaseThatNeedsANewerJavaThanTheUsersGetsTheRuntime)
{
    program.setJavaBanner(runtimeBanner("17.0.12"));
    program.installJar("1.0.0", makeJar(3000, 61));
    writeFile(program.installDir() / "kelvralauncher_1.0.0.jar.java", "17\n");
    publishRuntime("21.0.5");
    publishJar("1.0.1", 21);

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out),
              Lines({START, REAP, installingLine("21.0.5"), updateLine("1.0.0", "1.0.1"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");
    expectStartedByTheMakersRuntime("21.0.5", "1.0.1");
    EXPECT_TRUE(program.launches(0).empty());
}

TEST_F(MakerRuntimeRun, WithNoRuntimePublishedTheRunEndsAsItAlwaysDid)
{
    program.removeJava();
    publishJar("1.0.0", 21);
    const auto result = program.run();
    expectTodaysMissingJava(result, {START, REAP, "Checking java..."}, "none published");
    EXPECT_EQ(requests(manifestPath()), 1u);
}

TEST_F(MakerRuntimeRun, ARuntimeNotAsSignedIsRefusedWithTodaysLines)
{
    program.removeJava();
    struct Case {
        const char* what;
        std::function<void()> publish;
        Lines out;
    };
    const std::vector<Case> cases = {
        {"an archive with a byte changed",
         [&] {
             publishRuntime("21.0.5");
             const fs::path archive = webRoot() / "launcher" / "runtimes" / (platform() + "-21.0.5.zip");
             std::string bytes = readFile(archive);
             bytes[bytes.size() / 2] ^= 1;
             writeFile(archive, bytes);
         },
         {START, REAP, installingLine("21.0.5"), "Checking java..."}},
        {"a manifest signed by another key",
         [&] { publishRuntime("21.0.5", "other.pem"); },
         {START, REAP, "Checking java..."}},
    };
    for (const Case& refused : cases) {
        resetServer();
        refused.publish();
        const auto result = program.run();
        expectTodaysMissingJava(result, refused.out, refused.what);
        if (!program.windows()) fs::remove(program.binDir() / "browser.log");
    }
}

TEST_F(MakerRuntimeRun, ANewerRuntimeReachesRunsOnTheMakersRuntimeAndNoOther)
{
    program.removeJava();
    serveAnew("21.0.5");
    ASSERT_EQ(program.run().status, 0);

    publishRuntime("21.0.6");
    const auto newer = program.run();
    EXPECT_EQ(newer.status, 0) << newer.err;
    EXPECT_EQ(linesOf(newer.out), Lines({START, REAP, installingLine("21.0.6"), LAUNCH, BYE}));
    expectStartedByTheMakersRuntime("21.0.6", "1.0.0");
    // The one before stays, its archive goes: only the archive of the runtime in use is kept.
    EXPECT_EQ(fileNames(runtimes()), Lines({"21.0.5", "21.0.6", "21.0.6.zip"}));
    // Built from the archive of the one in use: its bulk reused, not fetched.
    const std::string delta = program.logged("delta");
    EXPECT_EQ(delta.rfind("reused ", 0), 0u) << delta;
    EXPECT_NE(delta.find(" from v21.0.5, fetched "), std::string::npos) << delta;

    // With the user's own Java that will do, the maker's runtime is not even asked after.
    const fs::path own = program.addRuntime("own-21", runtimeBanner("21.0.2"), "JAVA_VERSION=\"21.0.2\"\n");
    program.setEnvironment("JAVA_HOME", program.nativePath(own));
    serveAnew("21.0.7");
    const auto own21 = program.run();
    EXPECT_EQ(own21.status, 0) << own21.err;
    EXPECT_EQ(linesOf(own21.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(requests(manifestPath()), 0u);
    EXPECT_EQ(program.launchesIn(own / "bin").size(), 1u);
    EXPECT_EQ(program.loggedAll("runtime"), Lines());
}

} // namespace
