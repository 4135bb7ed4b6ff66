#include "launcher/update/launcher_download.h"

#include "launcher/release/update_server.h"
#include "launcher/update/jar_check.h"
#include "platform/sha256.h"
#include "support/test_support.h"
#include "transfer/download_file.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

const std::string JAR = "/launcher/latest.jar";
// The partial download of 1.4.2 and its record.
const std::string PART = "kelvralauncher_1.4.2.jar.part";
const std::string RECORD = "kelvralauncher_1.4.2.jar.part.meta";

class LauncherDownload : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    fs::path dir() const { return temp_.path() / "Kelvra_Launcher"; }
    fs::path jar(const std::string& version) const { return dir() / ("kelvralauncher_" + version + ".jar"); }

    // Downloads into the install directory as it is now.
    Result<void> download(const std::string& version, const Manifest& published) const
    {
        auto state = readInstallState(dir());
        if (!state) return state.failure();
        return downloadLauncher(*state, version, published, jarAddresses(published));
    }

    // Only the jars and whatever else is in the install directory, by name.
    std::vector<std::string> listing() const { return fileNames(dir()); }

    static std::vector<std::string> rangesAsked() { return headerSent(JAR, "Range"); }

    // Downloads 1.4.2 with the server cutting the body off at 60 %; the part
    // and its record stay.
    void cutOff(const Manifest& published)
    {
        setMode(JAR, "cut-60");
        ASSERT_FALSE(download("1.4.2", published));
        ASSERT_EQ(listing(), (std::vector<std::string>{PART, RECORD}));
        setMode(JAR, "");
    }

    const std::string body = makeZip(1 << 20);
    const std::size_t cut = body.size() * 6 / 10;

private:
    TempDir temp_;
};

TEST_F(LauncherDownload, StoresTheJarUnderItsVersion)
{
    const std::string body = makeZip(300000);
    serve(JAR, body);
    ASSERT_TRUE(download("1.4.2", {}));
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
}

// The jar of the manifest's version comes from its versioned path; from
// latest.jar only when that path answers 404 (a host of older tools), not
// after any other failure there.
TEST_F(LauncherDownload, TakesTheJarFromItsVersionedPathAndLatestJarOnlyAfterA404)
{
    const std::string versioned = "/launcher/releases/kelvralauncher_1.4.2.jar";
    const std::string body = makeZip(300000);
    const struct {
        const char* what;
        std::string versionedMode; // "none": nothing served there
        bool stored;
        std::vector<std::string> asked;
    } cases[] = {
        {"served at both", "", true, {"GET " + versioned}},
        {"a host of older tools", "none", true, {"GET " + versioned, "GET " + JAR}},
        {"the versioned path answers 500", "500", false, {"GET " + versioned}},
        {"the versioned path answers 410", "410", false, {"GET " + versioned}},
    };
    for (const auto& c : cases) {
        resetServer();
        fs::remove_all(dir());
        serve(JAR, body);
        if (c.versionedMode != "none") serve(versioned, body);
        if (c.versionedMode != "none" && !c.versionedMode.empty()) setMode(versioned, c.versionedMode);
        EXPECT_EQ(static_cast<bool>(download("1.4.2", {"1.4.2", sha256Of(body)})), c.stored) << c.what;
        std::vector<std::string> asked;
        for (const std::string& line : requestLog()) asked.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(fs::exists(jar("1.4.2")), c.stored) << c.what;
    }
}

TEST_F(LauncherDownload, ReplacesAJarOfTheSameNameAndKeepsOthers)
{
    fs::create_directories(dir());
    writeFile(jar("1.4.2"), "old");
    writeFile(jar("1.4.1"), "older");
    serve(JAR, makeZip());
    ASSERT_TRUE(download("1.4.2", {}));
    EXPECT_EQ(readFile(jar("1.4.2")), makeZip());
    EXPECT_EQ(readFile(jar("1.4.1")), "older");
}

TEST_F(LauncherDownload, AFailedDownloadKeepsTheInstalledJarAndOnlyACutOffPart)
{
    const std::string installed = makeZip(50);
    const std::string published = makeZip(200000);
    serve(JAR, published);
    const std::vector<std::string> jarOnly{"kelvralauncher_1.4.2.jar"};
    const std::vector<std::string> withPart{"kelvralauncher_1.4.2.jar", PART, RECORD};
    for (const std::string mode : {"404", "500", "html", "empty", "cut", "drop", "redirect-http"}) {
        fs::remove_all(dir());
        fs::create_directories(dir());
        writeFile(jar("1.4.2"), installed);
        setMode(JAR, mode);
        EXPECT_FALSE(download("1.4.2", {})) << mode;
        EXPECT_EQ(readFile(jar("1.4.2")), installed) << mode;
        // A body cut short of its length is kept with its record. A chunked
        // one dropped midway is too where the transfer tells (Linux); under
        // Wine it ends as if complete, and the archive test refuses it.
        if (mode == "cut" || mode == "drop") {
            const auto left = listing();
            EXPECT_TRUE(left == withPart || (mode == "drop" && left == jarOnly)) << mode;
            if (left == withPart) {
                EXPECT_TRUE(readFile(dir() / PART) == published.substr(0, published.size() / 2)) << mode;
            }
        } else {
            EXPECT_EQ(listing(), jarOnly) << mode;
        }
    }
}

TEST_F(LauncherDownload, KeepsAJarOnlyWithTheExpectedDigest)
{
    const std::string installed = makeZip(50);
    const std::string published = makeZip(200000);
    serve(JAR, published);
    fs::create_directories(dir());
    writeFile(jar("1.4.2"), installed);

    EXPECT_FALSE(download("1.4.2", {"1.4.2", sha256Of(installed)}));
    EXPECT_EQ(readFile(jar("1.4.2")), installed);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});

    EXPECT_TRUE(download("1.4.2", {"1.4.2", sha256Of(published)}));
    EXPECT_TRUE(readFile(jar("1.4.2")) == published);
}

TEST_F(LauncherDownload, KeepsAJarOnlyOfTheExpectedSize)
{
    const std::string installed = makeZip(50);
    const std::string published = makeZip(200000);
    const struct {
        const char* what;
        std::string served;
        std::uint64_t size;
        bool kept;
    } cases[] = {
        {"exactly the size", published, published.size(), true},
        {"longer: bytes after the archive", published + std::string(1000, 'x'), published.size(), false},
        {"shorter", published, published.size() + 1, false},
    };
    for (const auto& c : cases) {
        fs::create_directories(dir());
        writeFile(jar("1.4.2"), installed);
        serve(JAR, c.served);
        for (const std::string& digest : {std::string(), sha256Of(published)}) {
            EXPECT_EQ(static_cast<bool>(download("1.4.2", {"1.4.2", digest, c.size})), c.kept) << c.what << digest;
            EXPECT_TRUE(readFile(jar("1.4.2")) == (c.kept ? published : installed)) << c.what << digest;
            EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"}) << c.what << digest;
            writeFile(jar("1.4.2"), installed);
        }
    }
}

TEST_F(LauncherDownload, AFailedFirstDownloadLeavesAnEmptyDirectory)
{
    serve(JAR, "<html>Please log in</html>");
    EXPECT_FALSE(download("0.0.0", {}));
    ASSERT_TRUE(fs::is_directory(dir()));
    EXPECT_TRUE(listing().empty());
}

TEST_F(LauncherDownload, RefusesAnUntrustedServer)
{
    serve(JAR, makeZip());
    setUntrusted(true);
    EXPECT_FALSE(download("1.4.2", {}));
    EXPECT_FALSE(fs::exists(jar("1.4.2")));
}

TEST_F(LauncherDownload, ALeftoverPartFileIsReplaced)
{
    fs::create_directories(dir());
    writeFile(dir() / "kelvralauncher_1.4.2.jar.part", "leftover of a killed download");
    serve(JAR, makeZip());
    ASSERT_TRUE(download("1.4.2", {}));
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
}

TEST_F(LauncherDownload, VersionWithASlashRequestsNothing)
{
    serve(JAR, makeZip());
    for (const char* version : {"../1.4.2", "1/4", "..\\1.4.2"}) EXPECT_FALSE(download(version, {})) << version;
    EXPECT_TRUE(requestLog().empty());
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(LauncherDownload, AFileInPlaceOfTheDirectoryRequestsNothing)
{
    fs::create_directories(dir().parent_path());
    writeFile(dir(), "not a folder");
    serve(JAR, makeZip());
    EXPECT_FALSE(download("1.4.2", {}));
    EXPECT_TRUE(requestLog().empty());
    EXPECT_EQ(readFile(dir()), "not a folder");
}

// The next download of the same release asks for the rest of the cut-off
// body, with the validator the server gave, and ends with the whole jar;
// with or without a digest and size to hold it to.
TEST_F(LauncherDownload, ACutOffDownloadContinuesWhereItStopped)
{
    for (const Manifest& published : {Manifest{"1.4.2", ""}, Manifest{"1.4.2", sha256Of(body), body.size()}}) {
        resetServer();
        fs::remove_all(dir());
        serve(JAR, body);
        cutOff(published);
        EXPECT_TRUE(readFile(dir() / PART) == body.substr(0, cut));
        const auto downloaded = download("1.4.2", published);
        ASSERT_TRUE(downloaded) << describe(downloaded.failure());
        EXPECT_TRUE(readFile(jar("1.4.2")) == body);
        EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
        EXPECT_EQ(rangesAsked(), (std::vector<std::string>{"", "bytes=" + std::to_string(cut) + "-"}));
        EXPECT_EQ(headerSent(JAR, "If-Range"),
                  (std::vector<std::string>{"", "\"" + sha256Of(body).substr(0, 32) + "\""}));
    }
}

TEST_F(LauncherDownload, AServerIgnoringTheRangeSendsTheWholeJar)
{
    serve(JAR, body);
    cutOff({"1.4.2", ""});
    setMode(JAR, "no-range");
    ASSERT_TRUE(download("1.4.2", {"1.4.2", ""}));
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
    EXPECT_EQ(rangesAsked().size(), 2u);
    EXPECT_NE(rangesAsked()[1], "");
}

// The same manifest, another jar on the server: its ETag differs from the
// one recorded, so the server sends the new jar whole.
TEST_F(LauncherDownload, AJarChangedSinceTheCutIsFetchedAnew)
{
    serve(JAR, body);
    cutOff({"1.4.2", ""});
    const std::string changed = makeZip(body.size() + 1000);
    serve(JAR, changed);
    ASSERT_TRUE(download("1.4.2", {"1.4.2", ""}));
    EXPECT_TRUE(readFile(jar("1.4.2")) == changed);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
    EXPECT_NE(rangesAsked().at(1), "");
}

TEST_F(LauncherDownload, AnAlteredKeptPartIsRefusedByTheDigestThenFetchedClean)
{
    const Manifest published{"1.4.2", sha256Of(body), body.size()};
    serve(JAR, body);
    cutOff(published);
    std::string part = readFile(dir() / PART);
    part[cut / 2] ^= 0x01;
    writeFile(dir() / PART, part);

    const auto refused = download("1.4.2", published);
    ASSERT_FALSE(refused);
    EXPECT_NE(describe(refused.failure()).find("SHA-256"), std::string::npos) << describe(refused.failure());
    EXPECT_TRUE(listing().empty()) << "the refused part and its record are gone at once";

    ASSERT_TRUE(download("1.4.2", published));
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    const auto ranges = rangesAsked();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_NE(ranges[1], "");
    EXPECT_EQ(ranges[2], "") << "the clean download asks for the whole jar";
}

// What the part was kept for must match the download that starts, else it
// is dropped: another release, or the same release with another digest.
TEST_F(LauncherDownload, APartKeptForSomethingElseIsNotContinued)
{
    const struct {
        const char* what;
        std::string version;
        Manifest published;
    } cases[] = {
        {"another release: its part goes when the download starts", "1.4.1", {"1.4.1", ""}},
        {"the same release with another digest", "1.4.2", {"1.4.2", sha256Of(body)}},
    };
    for (const auto& c : cases) {
        resetServer();
        fs::remove_all(dir());
        serve(JAR, body);
        setMode(JAR, "cut-60");
        ASSERT_FALSE(download(c.version, c.published)) << c.what;
        setMode(JAR, "");
        ASSERT_TRUE(download("1.4.2", {"1.4.2", ""})) << c.what;
        EXPECT_TRUE(readFile(jar("1.4.2")) == body) << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"}) << c.what;
        EXPECT_EQ(rangesAsked(), (std::vector<std::string>{"", ""})) << c.what;
    }
}

// A part already whole (a run ended between its last byte and the rename):
// the server cannot send the rest (416), and the jar is fetched again.
TEST_F(LauncherDownload, AWholeKeptPartIsFetchedAgain)
{
    serve(JAR, body);
    cutOff({"1.4.2", ""});
    writeFile(dir() / PART, body);
    ASSERT_TRUE(download("1.4.2", {"1.4.2", ""}));
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
    const auto ranges = rangesAsked();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1].rfind("bytes=" + std::to_string(body.size()) + "-", 0), 0u) << ranges[1];
    EXPECT_EQ(ranges[2], "");
}

// A run that reaches the server but gets no jar leaves the kept part as it
// was, for the run after it.
TEST_F(LauncherDownload, AKeptPartOutlivesARunThatGetsNoJar)
{
    serve(JAR, body);
    cutOff({"1.4.2", ""});
    for (const char* mode : {"500", "404"}) {
        setMode(JAR, mode);
        EXPECT_FALSE(download("1.4.2", {"1.4.2", ""})) << mode;
        EXPECT_EQ(listing(), (std::vector<std::string>{PART, RECORD})) << mode;
        EXPECT_TRUE(readFile(dir() / PART) == body.substr(0, cut)) << mode;
    }
    setMode(JAR, "");
    ASSERT_TRUE(download("1.4.2", {"1.4.2", ""}));
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    EXPECT_EQ(rangesAsked().back(), "bytes=" + std::to_string(cut) + "-");
}

// A server that trickles (80 bytes a second) is slower than a download's
// lowest rate (1 KiB/s; over 2 s here instead of 60): the transfer ends as a
// network failure before the server closes, and what came is kept for
// the next download to continue.
TEST_F(LauncherDownload, ATrickleEndsAsANetworkFailureAndKeepsThePart)
{
    serve(JAR, body);
    setMode(JAR, "trickle");
    HttpOptions slow = downloadOptions();
    slow.lowSpeedTime = std::chrono::seconds(2);
    slow.stepTimeout = std::chrono::seconds(2);
    fs::create_directories(dir());
    const ResumablePart resumable{dir() / PART, "owner\n"};
    {
        JarCheck check;
        const Result<void> ended =
            downloadFile(httpByteStream(serverUrl(JAR), slow), jar("1.4.2"), check, nullptr, &resumable);
        ASSERT_FALSE(ended);
        // A transfer that failed while its body came, at the system's
        // time-out (libcurl's error 28, WinHTTP's 12002, Wine's 10060), not
        // at the server's close when its trickle is over.
        const std::string step = ended.failure().step;
        const std::string cause = ended.failure().cause;
        EXPECT_TRUE(step == httpStepWords(HttpStep::ReadBody) || step == httpStepWords(HttpStep::QueryBody))
            << describe(ended.failure());
        EXPECT_TRUE(cause.find("curl error 28:") != std::string::npos || cause.find("error 12002") != std::string::npos
                    || cause.find("error 10060") != std::string::npos)
            << describe(ended.failure());
    }
    ASSERT_EQ(listing(), (std::vector<std::string>{PART, RECORD}));
    const std::string kept = readFile(dir() / PART);
    ASSERT_GT(kept.size(), 0u);
    EXPECT_TRUE(kept == body.substr(0, kept.size()));

    setMode(JAR, "");
    JarCheck check;
    const Result<void> resumed =
        downloadFile(httpByteStream(serverUrl(JAR), downloadOptions()), jar("1.4.2"), check, nullptr, &resumable);
    ASSERT_TRUE(resumed) << describe(resumed.failure());
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    EXPECT_EQ(rangesAsked(), (std::vector<std::string>{"", "bytes=" + std::to_string(kept.size()) + "-"}));
}

} // namespace
