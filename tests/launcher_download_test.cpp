/*
 * Checks downloadLauncher from the request to the stored file. The server of the test support is
 * told with serve() what to send, with setMode() or setUntrusted() how to fail, and requestLog()
 * shows what was asked of it. The rule behind the tests is that the install directory changes only
 * on success: a complete, accepted body replaces the jar of that version, while a refused one
 * leaves the installed jar as it was and no partial file beside it.
 */
#include "launcher/launcher_download.h"

#include "platform/sha256.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

class LauncherDownload : public ::testing::Test {
protected:
    // The server's settings live outside the fixture, so they are cleared on both sides: a failure
    // mode or the untrusted setting of one test must not reach the next, even if that test ends
    // early.
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    fs::path dir() const { return temp_.path() / "Kelvra_Launcher"; }
    fs::path jar(const std::string& version) const { return dir() / ("kelvralauncher_" + version + ".jar"); }

    // Only the jars and whatever else is in the install directory, by name.
    std::vector<std::string> listing() const { return fileNames(dir()); }

private:
    TempDir temp_;
};

TEST_F(LauncherDownload, StoresTheJarUnderItsVersion)
{
    const std::string body = makeZip(300000);
    serve("/launcher/latest.jar", body);
    // The directory does not exist yet, so the download has to create it.
    ASSERT_TRUE(downloadLauncher("1.4.2", {}, dir()));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of this size.
    EXPECT_TRUE(readFile(jar("1.4.2")) == body);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
}

TEST_F(LauncherDownload, ReplacesAJarOfTheSameNameAndKeepsOthers)
{
    fs::create_directories(dir());
    writeFile(jar("1.4.2"), "old");
    writeFile(jar("1.4.1"), "older");
    serve("/launcher/latest.jar", makeZip());
    ASSERT_TRUE(downloadLauncher("1.4.2", {}, dir()));
    // Relies on makeZip() giving the same bytes on each call.
    EXPECT_EQ(readFile(jar("1.4.2")), makeZip());
    EXPECT_EQ(readFile(jar("1.4.1")), "older");
}

TEST_F(LauncherDownload, AFailedDownloadKeepsTheInstalledJarAndLeavesNoPart)
{
    const std::string installed = makeZip(50);
    serve("/launcher/latest.jar", makeZip(200000));
    for (const char* mode : {"404", "500", "html", "empty", "cut", "drop", "redirect-http"}) {
        fs::create_directories(dir());
        // Written anew for each mode, so damage done in one round cannot show up in the next.
        writeFile(jar("1.4.2"), installed);
        setMode("/launcher/latest.jar", mode);
        EXPECT_FALSE(downloadLauncher("1.4.2", {}, dir())) << mode;
        EXPECT_EQ(readFile(jar("1.4.2")), installed) << mode;
        // Also proves that no .part file is left, since the jar must be the only name.
        EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"}) << mode;
    }
}

std::string sha256Of(const std::string& data)
{
    Sha256 sha;
    sha.update(data.data(), data.size());
    return sha.hexDigest();
}

TEST_F(LauncherDownload, KeepsAJarOnlyWithTheExpectedDigest)
{
    const std::string installed = makeZip(50);
    const std::string published = makeZip(200000);
    serve("/launcher/latest.jar", published);
    fs::create_directories(dir());
    writeFile(jar("1.4.2"), installed);

    // The body served is a complete archive, so only the digest, here that of another archive, can
    // refuse it.
    EXPECT_FALSE(downloadLauncher("1.4.2", {"1.4.2", sha256Of(installed)}, dir()));
    EXPECT_EQ(readFile(jar("1.4.2")), installed);
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});

    EXPECT_TRUE(downloadLauncher("1.4.2", {"1.4.2", sha256Of(published)}, dir()));
    EXPECT_TRUE(readFile(jar("1.4.2")) == published);
}

TEST_F(LauncherDownload, KeepsAJarOnlyOfTheExpectedSize)
{
    const std::string installed = makeZip(50);
    const std::string published = makeZip(200000);
    // The shorter row serves the published archive but expects one byte more. The digest of the
    // published archive matches there, so the size alone has to refuse it. In the longer row 1000
    // bytes follow the archive.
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
        serve("/launcher/latest.jar", c.served);
        for (const std::string& digest : {std::string(), sha256Of(published)}) {
            EXPECT_EQ(downloadLauncher("1.4.2", {"1.4.2", digest, c.size}, dir()), c.kept) << c.what << digest;
            EXPECT_TRUE(readFile(jar("1.4.2")) == (c.kept ? published : installed)) << c.what << digest;
            EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"}) << c.what << digest;
            // The accepted row has just replaced the jar, so the old one is put back before the
            // next digest is tried.
            writeFile(jar("1.4.2"), installed);
        }
    }
}

TEST_F(LauncherDownload, AFailedFirstDownloadLeavesAnEmptyDirectory)
{
    serve("/launcher/latest.jar", "<html>Please log in</html>");
    EXPECT_FALSE(downloadLauncher("0.0.0", {}, dir()));
    // The directory is made for the download and stays after a failure; only the partial file
    // goes.
    ASSERT_TRUE(fs::is_directory(dir()));
    EXPECT_TRUE(listing().empty());
}

TEST_F(LauncherDownload, RefusesAnUntrustedServer)
{
    serve("/launcher/latest.jar", makeZip());
    // The body is a good archive, so this setting alone makes the download fail.
    setUntrusted(true);
    EXPECT_FALSE(downloadLauncher("1.4.2", {}, dir()));
    EXPECT_FALSE(fs::exists(jar("1.4.2")));
}

TEST_F(LauncherDownload, ALeftoverPartFileIsReplaced)
{
    fs::create_directories(dir());
    // No .meta record lies beside this part, so nothing tells which body it began, and it cannot
    // be continued.
    writeFile(dir() / "kelvralauncher_1.4.2.jar.part", "leftover of a killed download");
    serve("/launcher/latest.jar", makeZip());
    ASSERT_TRUE(downloadLauncher("1.4.2", {}, dir()));
    EXPECT_EQ(listing(), std::vector<std::string>{"kelvralauncher_1.4.2.jar"});
}

TEST_F(LauncherDownload, VersionWithASlashRequestsNothing)
{
    serve("/launcher/latest.jar", makeZip());
    // The version becomes part of a file name, where a separator would split it into several path
    // components. Both kinds of slash are refused on every platform, and before anything is
    // requested or created.
    for (const char* version : {"../1.4.2", "1/4", "..\\1.4.2"})
        EXPECT_FALSE(downloadLauncher(version, {}, dir())) << version;
    EXPECT_TRUE(requestLog().empty());
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(LauncherDownload, AFileInPlaceOfTheDirectoryRequestsNothing)
{
    fs::create_directories(dir().parent_path());
    writeFile(dir(), "not a folder");
    serve("/launcher/latest.jar", makeZip());
    // The directory is prepared before the request, so this failure costs no transfer. It is
    // reported as false, where findLauncherJar throws for the same situation.
    EXPECT_FALSE(downloadLauncher("1.4.2", {}, dir()));
    EXPECT_TRUE(requestLog().empty());
    EXPECT_EQ(readFile(dir()), "not a folder");
}

} // namespace
