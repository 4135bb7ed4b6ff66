/*
 * Checks how the install folder is read into a state: which jars are there, which is newest, which
 * were set aside as failed, and which Java the newest one records. The tests put files with
 * telling names into a temporary folder, read it, and compare the lists. Others then change the
 * state in memory with addInstalledJar, setAside and forgetFile, which have to keep the lists, the
 * newest jar and its Java value in step without reading the folder again.
 */
#include "launcher/install/install_state.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

class InstallStateTest : public ::testing::Test {
protected:
    // The path has accented letters and a space, so every test here also covers names beyond
    // ASCII.
    fs::path dir() const { return temp_.path() / fs::u8path(u8"jos\u00e9 \u00fcml\u00e4ut/Kelvra_Launcher"); }

    void install(const std::string& name, const std::string& content = "jar")
    {
        fs::create_directories(dir());
        writeFile(dir() / fs::u8path(name), content);
    }

    InstallState read() const
    {
        auto state = readInstallState(dir());
        // The message is built only when the check fails, so failure() is not called on a good
        // state.
        EXPECT_TRUE(state) << describe(state.failure());
        return state ? *state : InstallState{};
    }

    // The version texts of the jars, oldest first, then the unreadable ones.
    std::vector<std::string> versions(const InstallState& state) const
    {
        std::vector<std::string> texts;
        for (const auto* jars : {&state.jars, &state.unreadableJars})
            for (const InstalledJar& jar : *jars) texts.push_back(jar.version);
        return texts;
    }

private:
    TempDir temp_;
};

TEST_F(InstallStateTest, NothingInstalled)
{
    // Only the parent is made: in the first round the install folder itself is missing, which must
    // read as an empty state and not as a failure.
    fs::create_directories(dir().parent_path());
    for (const bool folderThere : {false, true}) {
        if (folderThere) {
            // Near misses: no version, the wrong case in the ending or the name, and a partial
            // download. None may count as a jar, though they are still listed among the files.
            for (const char* name : {"kelvralauncher_.jar", "kelvralauncher_1.2.3.JAR", "Kelvralauncher_1.2.3.jar",
                                     "kelvralauncher_1.2.3.jar.part", "notes.txt"})
                install(name);
            // A folder with a jar's name must neither count as installed nor be listed.
            fs::create_directories(dir() / "kelvralauncher_9.9.9.jar");
        }
        const InstallState state = read();
        EXPECT_EQ(state.newest(), nullptr) << folderThere;
        EXPECT_EQ(state.installedVersion(), "0.0.0") << folderThere;
        EXPECT_EQ(state.files.empty(), !folderThere);
        EXPECT_EQ(std::count(state.files.begin(), state.files.end(), "kelvralauncher_9.9.9.jar"), 0)
            << "folders are no files";
    }
}

TEST_F(InstallStateTest, PicksTheHighestVersionAndUnparsableOnesLast)
{
    const struct {
        std::vector<const char*> installed;
        const char* chosen;
        // Readable versions come first, compared number by number, so 1.10.0 is above 1.2.3 and 2
        // above 1.9.9. Unreadable ones follow in text order. Any readable version, even 0.0.0, is
        // chosen before an unreadable one; with only abc and zzz there, the choice is abc.
        std::vector<std::string> order;
    } cases[] = {
        {{"kelvralauncher_1.4.1.jar"}, "1.4.1", {"1.4.1"}},
        {{"kelvralauncher_1.2.3.jar", "kelvralauncher_1.10.0.jar"}, "1.10.0", {"1.2.3", "1.10.0"}},
        {{"kelvralauncher_1.10.0.jar", "kelvralauncher_1.2.3.jar", "kelvralauncher_0.0.0.jar"},
         "1.10.0",
         {"0.0.0", "1.2.3", "1.10.0"}},
        {{"kelvralauncher_abc.jar", "kelvralauncher_0.0.0.jar"}, "0.0.0", {"0.0.0", "abc"}},
        {{"kelvralauncher_zzz.jar", "kelvralauncher_abc.jar"}, "abc", {"abc", "zzz"}},
        {{"kelvralauncher_2.jar", "kelvralauncher_1.9.9.jar"}, "2", {"1.9.9", "2"}},
    };
    for (const auto& c : cases) {
        // Jars left from the case before would otherwise take part in this one.
        fs::remove_all(dir());
        for (const char* name : c.installed) install(name);
        const InstallState state = read();
        ASSERT_NE(state.newest(), nullptr);
        EXPECT_EQ(state.installedVersion(), c.chosen);
        EXPECT_EQ(state.newest()->path, dir() / (std::string("kelvralauncher_") + c.chosen + ".jar"));
        EXPECT_EQ(versions(state), c.order);
    }
}

TEST_F(InstallStateTest, ReadsTheNewestJarsJavaRecord)
{
    install("kelvralauncher_1.0.0.jar");
    // The record is named after its jar with .java added. The one of 1.0.0 must be ignored, as
    // 2.0.0 is newer.
    install("kelvralauncher_1.0.0.jar.java", "17\n");
    install("kelvralauncher_2.0.0.jar");
    install("kelvralauncher_2.0.0.jar.java", "21\n");
    EXPECT_EQ(read().java, 21);
}

TEST_F(InstallStateTest, AJarStoredLaterBecomesTheNewestWithItsRecord)
{
    install("kelvralauncher_1.0.0.jar");
    install("kelvralauncher_1.0.0.jar.java", "17\n");
    InstallState state = read();
    install("kelvralauncher_1.1.0.jar");
    // The state was read before this jar was stored, so the call alone has to put it in order and
    // take over its Java value.
    addInstalledJar(state, "1.1.0", 21);
    EXPECT_EQ(state.installedVersion(), "1.1.0");
    EXPECT_EQ(state.java, 21);
    EXPECT_EQ(versions(state), (std::vector<std::string>{"1.0.0", "1.1.0"}));
    addInstalledJar(state, "1.1.0", std::nullopt); // stored again, now without a record
    // Storing the same version again replaces its entry and does not add a second one.
    EXPECT_EQ(versions(state), (std::vector<std::string>{"1.0.0", "1.1.0"}));
    EXPECT_EQ(state.java, std::nullopt);
    forgetFile(state, "kelvralauncher_1.1.0.jar");
    // With the newest gone, the one before it moves up.
    EXPECT_EQ(state.installedVersion(), "1.0.0");
}

TEST_F(InstallStateTest, JarsWithAFailedRecordAreSetAsideButCountAsInstalled)
{
    // 1.5.0 has both a jar and a failed record, 1.3.0 only the record. The last three names carry
    // no readable version and must not appear among the failed.
    for (const char* name : {"kelvralauncher_1.2.0.jar", "kelvralauncher_1.4.0.jar", "kelvralauncher_1.5.0.jar",
                             "kelvralauncher_1.5.0.jar.failed", "kelvralauncher_1.3.0.jar.failed",
                             "kelvralauncher_abc.jar.failed", "kelvralauncher_.jar.failed", "notes.failed"})
        install(name);
    install("kelvralauncher_1.2.0.jar.java", "17\n");
    install("kelvralauncher_1.4.0.jar.java", "21\n");
    const auto failedVersions = [](const InstallState& state) {
        std::vector<std::string> texts;
        for (const InstalledJar& jar : state.failedJars) texts.push_back(jar.version);
        return texts;
    };

    InstallState state = read();
    EXPECT_EQ(versions(state), (std::vector<std::string>{"1.2.0", "1.4.0"}));
    EXPECT_EQ(failedVersions(state), (std::vector<std::string>{"1.3.0", "1.5.0"}));
    EXPECT_EQ(state.installedVersion(), "1.4.0");
    // The highest version includes the failed ones, while the installed version is the newest that
    // may still start: 1.5.0 against 1.4.0.
    EXPECT_EQ(state.highestVersion(), "1.5.0");
    EXPECT_EQ(state.java, 21);

    // The newest set aside in this run: the next one starts, with its own record.
    install("kelvralauncher_1.4.0.jar.failed");
    setAside(state, *state.newest());
    EXPECT_EQ(state.installedVersion(), "1.2.0");
    // The Java value follows the newest jar, from 21 for 1.4.0 to 17 for 1.2.0.
    EXPECT_EQ(state.java, 17);
    EXPECT_EQ(failedVersions(state), (std::vector<std::string>{"1.3.0", "1.4.0", "1.5.0"}));
    // The state lists the new record exactly once, although it was read before the record was
    // written.
    EXPECT_EQ(std::count(state.files.begin(), state.files.end(), "kelvralauncher_1.4.0.jar.failed"), 1);
    forgetFile(state, "kelvralauncher_1.5.0.jar.failed");
    // With the record of 1.5.0 forgotten, the highest is 1.4.0, itself set aside, while 1.2.0
    // remains the one to start.
    EXPECT_EQ(state.highestVersion(), "1.4.0");
    EXPECT_EQ(versions(read()), versions(state)) << "read anew, the folder says the same";
}

TEST_F(InstallStateTest, AFileInPlaceOfTheFolderIsAFailure)
{
    fs::create_directories(dir().parent_path());
    writeFile(dir(), "not a folder");
    const auto state = readInstallState(dir());
    ASSERT_FALSE(state);
    // The cause has to name the path, so that the user can find the file that is in the way.
    EXPECT_NE(state.failure().cause.find(dir().u8string()), std::string::npos) << state.failure().cause;
}

TEST_F(InstallStateTest, LaunchWithNothingInstalledStartsNothingAndPrintsNothing)
{
    // Both outputs are captured before the launch, since the failure must be handed back to the
    // caller and not printed on the way.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    JavaRuntimes runtimes;
    const auto launched = launchLauncher(read(), runtimes);
    ASSERT_FALSE(launched);
    EXPECT_EQ(describe(launched.failure()), "no launcher jar is installed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
