// Whole runs of the program built with the test release keys: it installs
// and starts only a release that one of its keys signed, held to the signed
// size and digest. Whatever else it is served leaves the installed jar in
// place, and starts it.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <regex>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// A member's string value, without its quotes.
std::string valueOf(const std::string& manifest, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(manifest, match, std::regex("\"" + name + "\"\\s*:\\s*\"?([^\",\\s]*)")))
        throw std::runtime_error("no member " + name + " in " + manifest);
    return match[1].str();
}

// The text with one character replaced by another of the same alphabet.
std::string changedAt(std::string text, std::size_t at)
{
    text.at(at) = text[at] == 'a' ? 'b' : 'a';
    return text;
}

class SignedRelease : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // Publishes newJar as 1.4.2, signed with the key when one is named (else
    // unsigned, over a signed release too), and returns the manifest. A
    // signature by a key other than the published manifest's is one that the
    // maker names on purpose (--new-key).
    std::string publish(const std::string& key = "release-a.pem")
    {
        const fs::path jar = temp.path() / "launcher.jar";
        writeFile(jar, newJar);
        const auto result =
            key.empty()
                ? publishLauncher(jar, "1.4.2", webRoot(), TEST_HOST, {}, {}, {"--unsigned"})
                : publishLauncher(jar, "1.4.2", webRoot(), TEST_HOST, testKey(key), {},
                                  {"--new-key", testKey(fs::path(key).stem().string() + "-public.pem").string()});
        if (result.status != 0) throw std::runtime_error("publish-launcher failed: " + result.err);
        return readFile(webRoot() / "launcher/latest.json");
    }

    // The run refused the update, printing these errors (then where its log
    // is), and started the installed 1.4.1.
    void expectInstalledJarStarted(const ProgramResult& result, const Lines& out, const Lines& errors,
                                   const std::string& what)
    {
        EXPECT_EQ(result.status, 0) << what << result.err;
        EXPECT_EQ(linesOf(result.out), out) << what;
        EXPECT_EQ(linesOf(result.err), program.errorLines(errors)) << what;
        EXPECT_FALSE(fs::exists(program.jar("1.4.2"))) << what;
        EXPECT_EQ(readFile(program.jar("1.4.1")), oldJar) << what;
    }

    Bootstrapper program{"kelvra", ReleaseKeys::Test};
    TempDir temp;
    const std::string oldJar = makeZip(10);
    const std::string newJar = makeJar(70000);
};

TEST_F(SignedRelease, InstallsAndStartsASignedRelease)
{
    const std::string manifest = publish();
    const std::string upperDigest = [&] {
        std::string digest = valueOf(manifest, "sha256");
        for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return digest;
    }();
    for (const std::string& served : {manifest, withMember(manifest, "sha256", quoted(upperDigest))}) {
        fs::remove_all(program.installDir());
        program.installJar("1.4.1", oldJar);
        serve(MANIFEST_PATH, served);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
        EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
    }
    const auto launches = program.launches(2);
    ASSERT_EQ(launches.size(), 2u);
    for (const auto& launch : launches) EXPECT_EQ(launch.at(2), program.jarSeen("1.4.2"));
}

TEST_F(SignedRelease, AManifestItsSignatureDoesNotCoverIsNotRead)
{
    const std::string manifest = publish();
    const std::string signature = valueOf(manifest, "signature");
    const std::string digest = valueOf(manifest, "sha256");
    const std::string size = valueOf(manifest, "size");
    const struct {
        const char* what;
        std::string manifest;
    } cases[] = {
        {"another version", withMember(manifest, "version", quoted("1.4.3"))},
        {"a changed digest", withMember(manifest, "sha256", quoted(changedAt(digest, 7)))},
        {"a changed size", withMember(manifest, "size", std::to_string(std::stoull(size) + 1))},
        {"a changed signature", withMember(manifest, "signature", quoted(changedAt(signature, 10)))},
        {"a signature by another key", publish("other.pem")},
        {"garbled base64", withMember(manifest, "signature", quoted("!" + signature.substr(1)))},
        {"short base64", withMember(manifest, "signature", quoted(signature.substr(0, signature.size() - 4)))},
        {"no signature", publish("")},
        {"no digest", withMember(manifest, "sha256", "")},
        {"no size", withMember(manifest, "size", "")},
    };
    for (const auto& c : cases) {
        resetServer();
        serve(releaseJarPath("1.4.2"), newJar);
        serve(MANIFEST_PATH, c.manifest);
        fs::remove_all(program.installDir());
        program.installJar("1.4.1", oldJar);
        const auto result = program.run();
        expectInstalledJarStarted(result, {START, REAP, CHECK_FAILED, LAUNCH, BYE}, {"ERROR: " + CHECK_FAILED}, c.what);
        EXPECT_EQ(jarRequests().size(), 0u) << c.what;
    }
    const auto launches = program.launches(std::size(cases));
    ASSERT_EQ(launches.size(), std::size(cases));
    for (const auto& launch : launches) EXPECT_EQ(launch.at(2), program.jarSeen("1.4.1"));
}

TEST_F(SignedRelease, AJarOtherThanTheSignedOneIsRefused)
{
    std::string sameSizeOtherContent = newJar;
    sameSizeOtherContent[1000] ^= 0x01; // in the stored entry: still a zip archive
    const struct {
        const char* what;
        std::string jar;
        std::string mode;
    } cases[] = {
        {"the signed jar and more bytes", newJar + std::string(100, 'x'), ""},
        {"the signed jar and bytes without end", newJar, "endless"},
        {"another jar of the signed size", sameSizeOtherContent, ""},
    };
    for (const auto& c : cases) {
        resetServer();
        publish();
        serve(releaseJarPath("1.4.2"), c.jar);
        if (!c.mode.empty()) setMode(releaseJarPath("1.4.2"), c.mode);
        fs::remove_all(program.installDir());
        program.installJar("1.4.1", oldJar);
        const auto result = program.run();
        expectInstalledJarStarted(result, {START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE}, {UPDATE_FAILED},
                                  c.what);
        EXPECT_EQ(program.installedFiles().size(), 1u) << c.what;
        // The transfer stopped at the signed size; what the server sent
        // beyond it stayed in the loopback connection's buffers.
        if (!c.mode.empty()) {
            EXPECT_LT(endlessBytesSent(releaseJarPath("1.4.2")), 16u << 20) << c.what;
        }
    }
    EXPECT_EQ(program.launches(std::size(cases)).size(), std::size(cases));
}

TEST_F(SignedRelease, NothingInstalledAndNoSignedReleaseEndsAsWhenTheServerIsDown)
{
    publish();
    setDown(true);
    const auto down = program.run();
    EXPECT_EQ(down.status, 1);
    EXPECT_EQ(linesOf(down.out), Lines({START, REAP, CHECK_FAILED}));
    EXPECT_EQ(linesOf(down.err), program.errorLines({"ERROR: " + CHECK_FAILED, FIRST_INSTALL_FAILED}));
    EXPECT_FALSE(program.launchLogged());
    setDown(false);

    for (const std::string key : {"other.pem", ""}) {
        resetServer();
        publish(key);
        const auto result = program.run();
        EXPECT_EQ(result.status, 1) << key;
        EXPECT_EQ(result.out, down.out) << key;
        EXPECT_EQ(result.err, down.err) << key;
        EXPECT_EQ(jarRequests().size(), 0u) << key;
        EXPECT_TRUE(program.installedFiles().empty()) << key;
        EXPECT_FALSE(program.launchLogged()) << key;
    }
}

} // namespace
