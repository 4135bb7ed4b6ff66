/*
 * Checks where the launcher is installed and whether that folder may be used. The first tests set
 * XDG_DATA_HOME and HOME and compare the path that installDirectory returns. The others build real
 * folders and links in a temporary folder, pass a path to prepareInstallFolder through refusalOf,
 * and compare the answer as text. They then read modes or names back from disk, to see what was
 * made, tightened or left alone. Tests that need another owner run only as root.
 */
#include "platform/install_dir.h"

#include "linux/scoped_environment.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <optional>
#include <ostream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One setting of both variables; std::nullopt means unset, which is a different case from an empty
// string.
struct Environment {
    const char* name;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// raw bytes.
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

// A relative or empty XDG_DATA_HOME counts as none: "data" with HOME /home/anna gives
// /home/anna/.local/share/Kelvra_Launcher, not a path under data. The names become part of the
// test names, so they must be unique and free of spaces.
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

// Looks the user up by id without reading $HOME, so the expected path does not depend on the
// variable the test changes. An empty result means there is no entry, and the caller stops there.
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

// Follows links, so for a link it gives the mode of what it leads to. The mask keeps the set-id
// and sticky bits beside the permissions. When stat fails, the test is marked failed and the
// zeroed status gives 0.
mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The reason why the folder cannot be used, when it names the folder;
// "ready" when it can.
std::string refusalOf(const fs::path& folder)
{
    const auto refused = prepareInstallFolder(folder);
    if (!refused) return "ready";
    // A refusal of a folder on the way gets that folder's path in front, which tells it from a
    // refusal of the install folder itself.
    return refused->folder == folder ? refused->reason : refused->folder.native() + ": " + refused->reason;
}

// A missing folder is made, with the parents it needs, for its owner only;
// an existing one of the user's is tightened to that; one that every user
// can write to is refused and left as it was.
TEST(PrepareInstallFolder, MakesTheFolderTheUsersAlone)
{
    const test_support::TempDir temp;
    const fs::path made = temp.path() / "home" / ".local" / "share" / "Kelvra_Launcher";
    EXPECT_EQ(refusalOf(made), "ready");
    for (const fs::path& folder : {made, made.parent_path(), made.parent_path().parent_path()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;

    struct Case {
        const char* what;
        mode_t mode;
        std::string refusal;
        mode_t after;
    };
    // Tightening takes away only the bits of the group and of others: 02770 becomes 02700, with
    // the set-group-id bit kept. The sticky bit does not excuse an install folder that everyone
    // can write to.
    const Case cases[] = {
        {"private", 0700, "ready", 0700},
        {"readable by all", 0755, "ready", 0700},
        {"writable by its group", 0770, "ready", 0700},
        {"writable by its group, which new files take", 02770, "ready", 02700},
        {"writable by every user", 0777, "every user can write to it", 0777},
        {"writable by every user, sticky", 01777, "every user can write to it", 01777},
    };
    for (const Case& c : cases) {
        const fs::path folder = temp.path() / c.what;
        fs::create_directory(folder);
        // Set apart from the creation, because the umask could take bits away from a mode such as
        // 0777.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(refusalOf(folder), c.refusal) << c.what;
        EXPECT_EQ(modeOf(folder), c.after) << c.what;
    }

    const fs::path file = temp.path() / "a file";
    test_support::writeFile(file, "");
    EXPECT_EQ(refusalOf(file), "not a folder");
}

TEST(PrepareInstallFolder, RefusesAFolderAnotherUserOwns)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const test_support::TempDir temp;
    const fs::path folder = temp.path() / "Kelvra_Launcher";
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    // The user's own folder would be accepted with 0755, so the owner is the only ground left for
    // refusing.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(refusalOf(folder), "another user owns it");
    EXPECT_EQ(modeOf(folder), 0755u);
}

// Every name under the folder, not past links, by path under it.
std::vector<std::string> everything(const fs::path& folder)
{
    std::vector<std::string> names;
    // By default the iterator lists a link to a folder but does not enter it, so links in a circle
    // do no harm here.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).native());
    // The iteration order is unspecified; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Every folder from the root down to the install folder's parent is checked,
// and each link on the way: only the user and the system may change them.
// The install folder is never a link. What fails is named, and nothing is
// made past it.
TEST(PrepareInstallFolder, ChecksEveryFolderOnTheWay)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving folders to other users and groups needs root";
    struct Case {
        const char* what;
        // Makes the way under the test's folder; returns the install folder.
        std::function<fs::path(const fs::path& way)> make;
        std::string refusal; // with the failing folder's path under the test's folder, when not the install folder
    };
    const auto folder = [](const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
        fs::create_directories(path);
        EXPECT_EQ(chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    const auto link = [](const fs::path& target, const fs::path& path, uid_t owner) {
        fs::create_directory_symlink(target, path);
        // lchown changes the link itself; chown would change the folder it leads to and leave the
        // link's owner as it was.
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
        return path;
    };
    const Case cases[] = {
        {"a folder another user owns",
         [&](const fs::path& way) { return folder(way / "data", 65534, 0, 0755) / "Kelvra_Launcher"; },
         "data: another user owns it"},
        {"a folder every user can write to",
         [&](const fs::path& way) { return folder(way / "data", 0, 0, 0777) / "Kelvra_Launcher"; },
         "data: every user can write to it"},
        {"a folder a shared group can write to",
         [&](const fs::path& way) { return folder(way / "data", 0, 65534, 0775) / "a" / "Kelvra_Launcher"; },
         "data: other users of its group can write to it"},
        {"a folder the user's private group can write to",
         [&](const fs::path& way) { return folder(way / "data", 0, 0, 0775) / "Kelvra_Launcher"; }, "ready"},
        {"a sticky folder of root's that every user can write to",
         [&](const fs::path& way) { return folder(way / "tmp", 0, 0, 01777) / "Kelvra_Launcher"; }, "ready"},
        {"a link another user made",
         [&](const fs::path& way) {
             // The sticky folder passes by itself, as the case before shows, so the refusal must
             // come from the link's owner.
             return link(folder(way / "theirs", 0, 0, 0755), folder(way / "tmp", 0, 0, 01777) / "data", 65534)
                    / "Kelvra_Launcher";
         },
         "tmp/data: another user owns it"},
        {"a link the user made, to a folder another user owns",
         [&](const fs::path& way) {
             // The link passes and the check goes on to where it leads: the refusal names theirs,
             // not data.
             return link(folder(way / "theirs", 65534, 0, 0755), way / "data", 0) / "Kelvra_Launcher";
         },
         "theirs: another user owns it"},
        {"a link the user made, to a folder of the user's",
         [&](const fs::path& way) {
             return link(folder(way / "real", 0, 0, 0755), way / "data", 0) / "Kelvra_Launcher";
         },
         "ready"},
        {"links that lead in a circle",
         [&](const fs::path& way) {
             // A link can be made before its target exists, so a may point to b first.
             link(way / "b", way / "a", 0);
             return link(way / "a", way / "b", 0) / "Kelvra_Launcher";
         },
         "b: too many links lead on from it"},
        {"an install folder that is a link to a folder of the user's",
         [&](const fs::path& way) { return link(folder(way / "public_html", 0, 0, 0755), way / "Kelvra_Launcher", 0); },
         "a link"},
    };
    for (const Case& c : cases) {
        const test_support::TempDir temp;
        const fs::path install = c.make(temp.path());
        const std::vector<std::string> before = everything(temp.path());
        std::string refusal = refusalOf(install);
        const std::string prefix = temp.path().native() + "/";
        // The temporary path is cut off so that the expected texts can be fixed: under /tmp/x,
        // "/tmp/x/data: another user owns it" becomes "data: another user owns it". A refusal of
        // the install folder itself carries no path and stays as it is.
        if (refusal.rfind(prefix, 0) == 0) refusal.erase(0, prefix.size());
        EXPECT_EQ(refusal, c.refusal) << c.what;
        if (c.refusal != "ready") EXPECT_EQ(everything(temp.path()), before) << c.what;
        // Only the last case makes public_html. Its mode must stay 0755: tightening through the
        // link would turn it into 0700.
        if (fs::exists(temp.path() / "public_html")) EXPECT_EQ(modeOf(temp.path() / "public_html"), 0755u) << c.what;
    }
}

} // namespace
