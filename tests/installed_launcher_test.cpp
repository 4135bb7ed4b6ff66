/*
 * Checks how an installed launcher is found from the file names in a directory. The fixture owns a
 * temporary directory, install() puts a stub file into dir(), and the tests then put the same
 * question to findLauncherJar, getInstalledVersion and isLauncherInstalled. The three must agree:
 * an empty path goes with "0.0.0" and false. The fixture does not create dir(), so a test that
 * installs nothing works on a missing directory.
 */
#include "launcher/installed_launcher.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

class InstalledLauncher : public ::testing::Test {
protected:
    // The path holds a space and non-ASCII letters, so the lookups here also have to carry such
    // names through unharmed.
    fs::path dir() const { return temp_.path() / fs::u8path(u8"jos\u00e9 \u00fcml\u00e4ut/Kelvra_Launcher"); }

    // Three bytes that are no archive are enough, because the lookup goes by the name and does not
    // judge the content.
    void install(const std::string& name)
    {
        fs::create_directories(dir());
        writeFile(dir() / fs::u8path(name), "jar");
    }

private:
    TempDir temp_;
};

TEST_F(InstalledLauncher, MissingDirectoryMeansNothingInstalled)
{
    EXPECT_TRUE(findLauncherJar(dir()).empty());
    EXPECT_EQ(getInstalledVersion(dir()), "0.0.0");
    EXPECT_FALSE(isLauncherInstalled(dir()));
}

TEST_F(InstalledLauncher, IgnoresWhatDoesNotFollowTheNamingRule)
{
    for (const char* name : {"kelvralauncher_.jar", "kelvralauncher_1.2.3.JAR", "Kelvralauncher_1.2.3.jar",
                             "kelvralauncher_1.2.3.jar.part", "notes.txt"})
        install(name);
    // This name follows the rule, so only its being a directory rules it out.
    fs::create_directories(dir() / "kelvralauncher_9.9.9.jar");

    EXPECT_TRUE(findLauncherJar(dir()).empty());
    EXPECT_EQ(getInstalledVersion(dir()), "0.0.0");
    EXPECT_FALSE(isLauncherInstalled(dir()));
}

TEST_F(InstalledLauncher, FindsTheOnlyJar)
{
    install("kelvralauncher_1.4.1.jar");
    EXPECT_EQ(findLauncherJar(dir()), dir() / "kelvralauncher_1.4.1.jar");
    EXPECT_EQ(getInstalledVersion(dir()), "1.4.1");
    EXPECT_TRUE(isLauncherInstalled(dir()));
}

TEST_F(InstalledLauncher, PicksTheHighestVersionAndUnparsableOnesLast)
{
    // Parts compare as numbers, so 1.10.0 beats 1.2.3 although text order says otherwise, and 2
    // beats 1.9.9 with fewer parts. An unparsable version ranks below even 0.0.0.
    const struct {
        std::vector<const char*> installed;
        const char* chosen;
    } cases[] = {
        {{"kelvralauncher_1.2.3.jar", "kelvralauncher_1.10.0.jar"}, "1.10.0"},
        {{"kelvralauncher_1.10.0.jar", "kelvralauncher_1.2.3.jar", "kelvralauncher_0.0.0.jar"}, "1.10.0"},
        {{"kelvralauncher_abc.jar", "kelvralauncher_0.0.0.jar"}, "0.0.0"},
        {{"kelvralauncher_zzz.jar", "kelvralauncher_abc.jar"}, "abc"},
        {{"kelvralauncher_2.jar", "kelvralauncher_1.9.9.jar"}, "2"},
    };
    for (const auto& c : cases) {
        // Without this the 1.10.0 jar of the first rows would still win in the later ones.
        fs::remove_all(dir());
        for (const char* name : c.installed) install(name);
        EXPECT_EQ(getInstalledVersion(dir()), c.chosen);
        EXPECT_EQ(findLauncherJar(dir()).filename().u8string(), std::string("kelvralauncher_") + c.chosen + ".jar");
    }
}

TEST_F(InstalledLauncher, AFileInPlaceOfTheDirectoryIsAnError)
{
    fs::create_directories(dir().parent_path());
    writeFile(dir(), "not a folder");
    EXPECT_THROW(findLauncherJar(dir()), fs::filesystem_error);
    EXPECT_THROW(getInstalledVersion(dir()), fs::filesystem_error);
}

TEST_F(InstalledLauncher, LaunchWithNothingInstalledStartsNothing)
{
    testing::internal::CaptureStdout();
    JavaRuntimes runtimes;
    EXPECT_FALSE(launchLauncher(dir(), runtimes));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the sequence prints the stage lines
}

} // namespace
