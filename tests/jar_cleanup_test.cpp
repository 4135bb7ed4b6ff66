/*
 * Checks which files of an install folder are deleted after an update and after a run that
 * installed nothing. Each table row fills a fresh folder, reads it with readInstallState and
 * passes that state to removeOutdatedJars, together with the installed version, or to
 * removeLeftovers, which gets no version. The files must be written before the state is read,
 * because the state is all that tells the removal about the folder. Afterwards the folder and the
 * state's own list of files must both match the expected names.
 */
#include "launcher/install/jar_cleanup.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

// A set, because directory_iterator promises no order.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().u8string());
    return names;
}

// The kept names are all that survives in the folder, not only the jars. In the table for
// removeLeftovers the installed version stays empty and is not used.
struct CleanupCase {
    const char* what;
    std::string installed;
    std::vector<std::string> files;
    std::set<std::string> kept;
};

// What stays is the installed jar, the newest older one as the way back, and what is newer,
// unreadable or named otherwise. A jar with a .failed record is set aside and cannot be the way
// back. Side files share the fate of their jar. Partial downloads go whether older or newer,
// except that of the installed version. If the installed version itself cannot be read, there is
// nothing to compare with, and nothing goes.
TEST(RemoveOutdatedJars, KeepsTheNewJarTheNewestOlderOneAndAllElse)
{
    // With 1.10.0 installed, text order would take both 1.9.0 and 1.2.0 for newer and delete
    // neither; by number both are older, so 1.9.0 stays and 1.2.0 goes. With 1.6.0 installed,
    // 1.5.0 is the nearest older jar but has a .failed record, so it goes with its three side
    // files and 1.4.0 stays with its .stderr. The lone record of 1.3.0 goes too, while that of
    // 1.7.0 stays because it is newer than the installed version.
    const CleanupCase cases[] = {
        {"three older jars: the newest of them stays",
         "1.4.0",
         {"kelvralauncher_1.4.0.jar", "kelvralauncher_1.3.9.jar", "kelvralauncher_1.2.0.jar", "kelvralauncher_1.1.jar"},
         {"kelvralauncher_1.4.0.jar", "kelvralauncher_1.3.9.jar"}},
        {"numeric order, not text order",
         "1.10.0",
         {"kelvralauncher_1.10.0.jar", "kelvralauncher_1.9.0.jar", "kelvralauncher_1.2.0.jar"},
         {"kelvralauncher_1.10.0.jar", "kelvralauncher_1.9.0.jar"}},
        {"a removed jar's side files go with it, the kept one's stay",
         "2.0.0",
         {"kelvralauncher_2.0.0.jar", "kelvralauncher_1.0.0.jar", "kelvralauncher_1.0.0.jar.java",
          "kelvralauncher_1.5.0.jar", "kelvralauncher_1.5.0.jar.java", "kelvralauncher_2.0.0.jar.java"},
         {"kelvralauncher_2.0.0.jar", "kelvralauncher_2.0.0.jar.java", "kelvralauncher_1.5.0.jar",
          "kelvralauncher_1.5.0.jar.java"}},
        {"partial downloads of other versions go, with their side files",
         "2.0.0",
         {"kelvralauncher_2.0.0.jar", "kelvralauncher_2.1.0.jar.part", "kelvralauncher_2.1.0.jar.part.meta",
          "kelvralauncher_0.9.jar.part", "kelvralauncher_2.0.0.jar.part"},
         {"kelvralauncher_2.0.0.jar", "kelvralauncher_2.0.0.jar.part"}},
        {"newer jars, unreadable versions and other names stay",
         "1.0.0",
         {"kelvralauncher_1.0.0.jar", "kelvralauncher_0.5.0.jar", "kelvralauncher_0.1.0.jar",
          "kelvralauncher_3.0.0.jar", "kelvralauncher_abc.jar", "bootstrapper.log", "settings.json",
          "kelvralauncher_.jar", "kelvralauncher_0.0.1.jar.old", "my.kelvralauncher_0.1.0.jar"},
         {"kelvralauncher_1.0.0.jar", "kelvralauncher_0.5.0.jar", "kelvralauncher_3.0.0.jar", "kelvralauncher_abc.jar",
          "bootstrapper.log", "settings.json", "kelvralauncher_.jar", "kelvralauncher_0.0.1.jar.old",
          "my.kelvralauncher_0.1.0.jar"}},
        {"versions set aside go with their records and side files, the way back stays",
         "1.6.0",
         {"kelvralauncher_1.6.0.jar", "kelvralauncher_1.5.0.jar", "kelvralauncher_1.5.0.jar.failed",
          "kelvralauncher_1.5.0.jar.stderr", "kelvralauncher_1.5.0.jar.java", "kelvralauncher_1.4.0.jar",
          "kelvralauncher_1.4.0.jar.stderr", "kelvralauncher_1.3.0.jar.failed", "kelvralauncher_1.7.0.jar.failed"},
         {"kelvralauncher_1.6.0.jar", "kelvralauncher_1.4.0.jar", "kelvralauncher_1.4.0.jar.stderr",
          "kelvralauncher_1.7.0.jar.failed"}},
        {"an unreadable installed version removes nothing",
         "next",
         {"kelvralauncher_next.jar", "kelvralauncher_1.0.0.jar", "kelvralauncher_0.1.0.jar",
          "kelvralauncher_0.2.0.jar.part"},
         {"kelvralauncher_next.jar", "kelvralauncher_1.0.0.jar", "kelvralauncher_0.1.0.jar",
          "kelvralauncher_0.2.0.jar.part"}},
    };
    for (const CleanupCase& c : cases) {
        TempDir temp;
        for (const std::string& name : c.files) writeFile(temp.path() / fs::u8path(name), "x");
        auto state = readInstallState(temp.path());
        // The state is dereferenced next, so a failed read has to end the test here.
        ASSERT_TRUE(state);
        removeOutdatedJars(*state, c.installed);
        EXPECT_EQ(namesIn(temp.path()), c.kept) << c.what;
        // A name deleted from disk must leave the state as well, or code that goes on using the
        // state would count files that are gone.
        EXPECT_EQ(std::set<std::string>(state->files.begin(), state->files.end()), c.kept) << c.what;
    }
}

// A run that installed nothing measures against the newest jar installed,
// and keeps the partial download of a newer version for a later run to
// continue.
TEST(RemoveLeftovers, RemovesWhatAnUpdateWouldHaveButNewerPartialDownloads)
{
    // In the first row 1.4.0 is the newest jar and so the measure: 1.3.0 stays as the way back,
    // and 1.2.0 goes with its .java file. The part of 1.4.0 itself goes here, unlike after an
    // update, and so does the part with an unreadable version; the part of 1.5.0 stays with its
    // .meta. Without a readable installed jar there is no measure, so even the part of 0.0.0
    // stays.
    const CleanupCase cases[] = {
        {"older jars but the way back, older parts and older versions set aside",
         "",
         {"kelvralauncher_1.4.0.jar", "kelvralauncher_1.3.0.jar", "kelvralauncher_1.2.0.jar",
          "kelvralauncher_1.2.0.jar.java", "kelvralauncher_1.1.0.jar.failed", "kelvralauncher_1.3.5.jar.part",
          "kelvralauncher_1.4.0.jar.part", "kelvralauncher_abc.jar.part", "kelvralauncher_1.5.0.jar.part",
          "kelvralauncher_1.5.0.jar.part.meta", "kelvralauncher_1.6.0.jar.failed", "settings.json"},
         {"kelvralauncher_1.4.0.jar", "kelvralauncher_1.3.0.jar", "kelvralauncher_1.5.0.jar.part",
          "kelvralauncher_1.5.0.jar.part.meta", "kelvralauncher_1.6.0.jar.failed", "settings.json"}},
        {"nothing installed: a first install's part stays",
         "",
         {"kelvralauncher_0.0.0.jar.part", "kelvralauncher_1.0.0.jar.part"},
         {"kelvralauncher_0.0.0.jar.part", "kelvralauncher_1.0.0.jar.part"}},
        {"only an unreadable version: nothing goes",
         "",
         {"kelvralauncher_next.jar", "kelvralauncher_0.1.0.jar.part"},
         {"kelvralauncher_next.jar", "kelvralauncher_0.1.0.jar.part"}},
    };
    for (const CleanupCase& c : cases) {
        TempDir temp;
        for (const std::string& name : c.files) writeFile(temp.path() / fs::u8path(name), "x");
        auto state = readInstallState(temp.path());
        ASSERT_TRUE(state);
        removeLeftovers(*state);
        EXPECT_EQ(namesIn(temp.path()), c.kept) << c.what;
        EXPECT_EQ(std::set<std::string>(state->files.begin(), state->files.end()), c.kept) << c.what;
    }
}

// By name alone both folders would go: 1.0.0 is older than the way back 1.5.0, and the other is
// named like a partial download of another version.
TEST(RemoveOutdatedJars, LeavesFoldersNamedLikeJarsAlone)
{
    TempDir temp;
    for (const char* name : {"kelvralauncher_2.0.0.jar", "kelvralauncher_1.5.0.jar"})
        writeFile(temp.path() / name, "x");
    for (const char* name : {"kelvralauncher_1.0.0.jar", "kelvralauncher_1.1.0.jar.part"})
        fs::create_directories(temp.path() / name / "content");
    auto state = readInstallState(temp.path());
    ASSERT_TRUE(state);
    removeOutdatedJars(*state, "2.0.0");
    EXPECT_EQ(namesIn(temp.path()),
              (std::set<std::string>{"kelvralauncher_2.0.0.jar", "kelvralauncher_1.5.0.jar", "kelvralauncher_1.0.0.jar",
                                     "kelvralauncher_1.1.0.jar.part"}));
}

TEST(RemoveOutdatedJars, AMissingFolderIsNoError)
{
    TempDir temp;
    // A missing folder still gives a state, so the caller needs no separate test for a first run.
    auto state = readInstallState(temp.path() / "absent");
    ASSERT_TRUE(state);
    EXPECT_NO_THROW(removeOutdatedJars(*state, "1.0.0"));
}

} // namespace
