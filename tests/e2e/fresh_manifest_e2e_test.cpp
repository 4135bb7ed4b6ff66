// Whole runs of the program built with the test release keys against
// manifests that are signed but stale: expired, older than one it accepted
// before, or without an expiry or a serial. Each is refused as an unsigned
// one is: no download, the two lines of a manifest that cannot be read, and
// the installed jar starts. The same manifest again is taken.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"
#include "launcher/release/release_signature.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

const Lines REFUSED = {START, REAP, CHECK_FAILED, LAUNCH, BYE};
const Lines REFUSED_ERRORS = {"ERROR: " + CHECK_FAILED};

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FreshManifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        program.installJar("1.4.1", oldJar);
    }
    void TearDown() override { resetServer(); }

    // Publishes a jar as the version, signed with release-a.pem, with these
    // options, and returns the manifest.
    std::string publish(const std::string& version, const std::vector<std::string>& options = {})
    {
        const fs::path jar = temp.path() / ("launcher-" + version + ".jar");
        writeFile(jar, jarOf(version));
        const auto result = publishLauncher(jar, version, webRoot(), TEST_HOST, testKey("release-a.pem"), {}, options);
        if (result.status != 0) throw std::runtime_error("publish-launcher failed: " + result.err);
        return readFile(webRoot() / "launcher/latest.json");
    }

    std::string jarOf(const std::string& version) const { return makeJar(version == "1.4.2" ? 70000 : 80000); }

    // What the last run logged of the launcher's manifest.
    std::string loggedManifest() const
    {
        std::string last;
        for (const std::string& line : linesOf(readFile(program.installDir() / "bootstrapper.log"))) {
            const auto at = line.find(" manifest: ");
            if (at != std::string::npos) last = line.substr(at + 11);
        }
        return last;
    }

    // The run refused the manifest and started the installed jar; the
    // install folder holds the files it held before (filesBefore), and
    // nothing was downloaded (jarRequests().size() was jarsBefore before the run).
    void expectRefused(const ProgramResult& result, const std::string& installed, const std::string& what,
                       const Lines& filesBefore = {"kelvralauncher_1.4.1.jar"}, std::size_t jarsBefore = 0)
    {
        EXPECT_EQ(result.status, 0) << what << result.err;
        EXPECT_EQ(linesOf(result.out), REFUSED) << what;
        EXPECT_EQ(linesOf(result.err), program.errorLines(REFUSED_ERRORS)) << what;
        EXPECT_EQ(jarRequests().size(), jarsBefore) << what;
        EXPECT_EQ(program.installedFiles(), filesBefore) << what;
        const auto launches = program.launches(++runs);
        ASSERT_EQ(launches.size(), runs) << what;
        EXPECT_EQ(launches.back().at(2), program.jarSeen(installed)) << what;
    }

    Bootstrapper program{"kelvra", ReleaseKeys::Test};
    TempDir temp;
    const std::string oldJar = makeZip(10);
    std::size_t runs = 0;
};

TEST_F(FreshManifest, AnExpiredManifestIsRefusedAndTheInstalledJarStarts)
{
    publish("1.4.2", {"--expires-in", "0", "--force-expiry"});
    expectRefused(program.run(), "1.4.1", "expired");
    EXPECT_TRUE(readFile(program.jar("1.4.1")) == oldJar);
    // Both times, in ISO 8601.
    const std::regex cause(".* failed: the manifest expired at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z, "
                           "and this computer's clock reads [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    EXPECT_TRUE(std::regex_match(loggedManifest(), cause)) << loggedManifest();

    // Refreshed, the same release is taken.
    ASSERT_EQ(runPublishingTool("publish-launcher",
                                {"--refresh", webRoot().string(), "--sign-key", testKey("release-a.pem").string()})
                  .status,
              0);
    const auto result = program.run();
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.4.2")) == jarOf("1.4.2"));
}

TEST_F(FreshManifest, ALowerSerialAfterAHigherIsRefusedAndTheSameManifestAgainIsTaken)
{
    const std::string higher = publish("1.4.2", {"--serial", "5"});
    auto result = program.run();
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
    ASSERT_TRUE(readFile(program.jar("1.4.2")) == jarOf("1.4.2"));
    ++runs;

    // An older manifest, replayed: a newer version, but serial 4.
    publish("1.4.3", {"--serial", "4", "--force"});
    const std::size_t jarsBefore = jarRequests().size();
    const Lines filesBefore = program.installedFiles();
    expectRefused(program.run(), "1.4.2", "lower serial", filesBefore, jarsBefore);
    EXPECT_TRUE(
        endsWith(loggedManifest(), " failed: the manifest's serial 4 is lower than 5, the highest accepted before"))
        << loggedManifest();
    EXPECT_FALSE(fs::exists(program.jar("1.4.3")));

    // The manifest accepted before, served again.
    serve(MANIFEST_PATH, higher);
    result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(program.launches(++runs).back().at(2), program.jarSeen("1.4.2"));
}

TEST_F(FreshManifest, AManifestWithoutExpiryOrSerialIsRefused)
{
    const std::string manifest = publish("1.4.2");
    for (const std::string name : {"expires", "serial"}) {
        // Signed as it stands: refused for what it lacks.
        const std::string without = withMember(manifest, name, "");
        const std::string resigned =
            withMember(without, "signature",
                       quoted(signStatement(statementOf(without, LAUNCHER_RELEASE), testKey("release-a.pem"))));
        ASSERT_EQ(member(resigned, name), "") << resigned;
        serve(MANIFEST_PATH, resigned);
        expectRefused(program.run(), "1.4.1", "no " + name);
        EXPECT_TRUE(endsWith(loggedManifest(),
                             " failed: the manifest is not readable, or not signed by a built-in release key"))
            << name << ": " << loggedManifest();
    }
}

} // namespace
