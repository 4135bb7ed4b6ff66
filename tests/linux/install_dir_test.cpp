#include "platform/install_dir.h"

#include "linux/scoped_environment.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Environment {
    const char* name;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected;
};

void PrintTo(const Environment& environment, std::ostream* out)
{
    *out << environment.name;
}

class InstallDirectory : public testing::TestWithParam<Environment> {};

TEST_P(InstallDirectory, FollowsTheEnvironment)
{
    const ScopedEnvironment dataHome("XDG_DATA_HOME", GetParam().dataHome);
    const ScopedEnvironment home("HOME", GetParam().home);
    EXPECT_EQ(installDirectory().native(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirectory,
    testing::Values(Environment{"AbsoluteDataHome", "/srv/data", "/home/anna", "/srv/data/Kelvra_Launcher"},
                    Environment{"RelativeDataHome", "data", "/home/anna", "/home/anna/.local/share/Kelvra_Launcher"},
                    Environment{"EmptyDataHome", "", "/home/anna", "/home/anna/.local/share/Kelvra_Launcher"},
                    Environment{"NoDataHome", std::nullopt, "/home/anna", "/home/anna/.local/share/Kelvra_Launcher"},
                    Environment{"NonAsciiHome", std::nullopt, "/home/m\xc3\xbcller",
                                "/home/m\xc3\xbcller/.local/share/Kelvra_Launcher"},
                    Environment{"NonAsciiDataHome", "/daten/j\xc3\xb6rg", "/home/anna",
                                "/daten/j\xc3\xb6rg/Kelvra_Launcher"}),
    [](const testing::TestParamInfo<Environment>& info) { return std::string(info.param.name); });

std::string passwordDatabaseInstallDirectory()
{
    const passwd* user = getpwuid(getuid());
    return user ? std::string(user->pw_dir) + "/.local/share/Kelvra_Launcher" : "";
}

// Without an absolute $HOME the home folder comes from the password
// database: never from the current folder.
TEST(InstallDirectoryWithoutHome, UsesThePasswordDatabase)
{
    const std::string expected = passwordDatabaseInstallDirectory();
    ASSERT_FALSE(expected.empty());
    const ScopedEnvironment dataHome("XDG_DATA_HOME", std::nullopt);
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("home/anna"),
          std::optional<std::string>(".")}) {
        const ScopedEnvironment scopedHome("HOME", home);
        EXPECT_EQ(installDirectory().native(), expected) << "HOME " << (home ? "\"" + *home + "\"" : "unset");
    }
}

mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A missing folder is made, with the parents it needs, for its owner only;
// an existing one of the user's is tightened to that; one that every user
// can write to is refused and left as it was.
TEST(PrepareInstallFolder, MakesTheFolderTheUsersAlone)
{
    const test_support::TempDir temp;
    const fs::path made = temp.path() / "home" / ".local" / "share" / "Kelvra_Launcher";
    EXPECT_EQ(prepareInstallFolder(made), std::nullopt);
    for (const fs::path& folder : {made, made.parent_path(), made.parent_path().parent_path()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;

    struct Case {
        const char* what;
        mode_t mode;
        std::optional<std::string> refusal;
        mode_t after;
    };
    const Case cases[] = {
        {"private", 0700, std::nullopt, 0700},
        {"readable by all", 0755, std::nullopt, 0700},
        {"writable by its group", 0770, std::nullopt, 0700},
        {"writable by every user", 0777, "every user can write to it", 0777},
        {"writable by every user, sticky", 01777, "every user can write to it", 01777},
    };
    for (const Case& c : cases) {
        const fs::path folder = temp.path() / c.what;
        fs::create_directory(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(prepareInstallFolder(folder), c.refusal) << c.what;
        EXPECT_EQ(modeOf(folder), c.after) << c.what;
    }

    const fs::path file = temp.path() / "a file";
    test_support::writeFile(file, "");
    EXPECT_EQ(prepareInstallFolder(file), "not a folder");
}

TEST(PrepareInstallFolder, RefusesAFolderAnotherUserOwns)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const test_support::TempDir temp;
    const fs::path folder = temp.path() / "Kelvra_Launcher";
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(prepareInstallFolder(folder), "another user owns it");
    EXPECT_EQ(modeOf(folder), 0755u);
}

} // namespace
