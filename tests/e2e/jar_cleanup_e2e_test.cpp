// What an update leaves in the install directory: the new jar and the newest
// older one, and everything that is not a launcher jar or its download.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

class JarCleanup : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        for (const char* version : {"1.0.0", "1.1.0", "1.2.0"}) program.installJar(version, makeZip(10));
        // Decoys: the launcher's own data, other names, a folder named like a jar.
        writeFile(program.installDir() / "bootstrapper.log", "log");
        writeFile(program.installDir() / "settings.json", "{}");
        fs::create_directories(program.installDir() / "kelvralauncher_0.5.0.jar" / "inside");
        writeFile(program.installDir() / "kelvralauncher_0.9.0.jar.part", "partial");
        program.setInstallId("0123456789abcdef0123456789abcdef");
    }
    void TearDown() override { resetServer(); }

    void publish(const std::string& version) { serveRelease({version, makeZip(100)}); }

    std::set<std::string> installed() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(program.installDir()))
            names.insert(entry.path().filename().u8string());
        return names;
    }

    const std::set<std::string> decoys = {"bootstrapper.log", "install-id", "settings.json",
                                          "kelvralauncher_0.5.0.jar"};
    Bootstrapper program;
};

TEST_F(JarCleanup, AnUpdateKeepsTheNewJarAndTheNewestOlderOne)
{
    // A running launcher holds the oldest jar: Windows cannot delete it now.
    const auto holder = program.holdOpen(program.jar("1.0.0"));
    publish("1.3.0");

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.2.0", "1.3.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(result.err, "");

    std::set<std::string> expected = decoys;
    // With what the new jar's first start wrote to standard error.
    expected.insert({"kelvralauncher_1.3.0.jar", "kelvralauncher_1.3.0.jar.stderr", "kelvralauncher_1.2.0.jar"});
    if (program.windows()) expected.insert("kelvralauncher_1.0.0.jar");
    EXPECT_EQ(installed(), expected);

    // Once let go, the held jar goes with the next run, which has nothing to update.
    holder->wait(std::chrono::seconds(0));
    expected.erase("kelvralauncher_1.0.0.jar");
    const auto next = program.run();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(linesOf(next.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(installed(), expected);
}

// A run with nothing to update, or whose update failed, still removes what
// is outdated: measured against the installed jar, the way back stays.
TEST_F(JarCleanup, ARunThatInstallsNothingRemovesWhatIsOutdated)
{
    std::set<std::string> before = installed();
    publish("1.2.0");
    auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    before.erase("kelvralauncher_1.0.0.jar");
    before.erase("kelvralauncher_0.9.0.jar.part");
    EXPECT_EQ(installed(), before) << "nothing to update";

    publish("1.3.0");
    setMode("/launcher/latest.jar", "404");
    result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.err), program.errorLines({UPDATE_FAILED}));
    EXPECT_EQ(installed(), before) << "a failed update";
}

} // namespace
