// The install folder is always an absolute folder of the user's own: never
// one under the current folder, where another user could have planted a jar,
// never one that another user owns or every user can write to, nor one
// reached through a folder or link that another user could change. Most of
// it is seen on Linux alone: Wine has a single user and always a profile.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

class InstallFolderRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        serveRelease({"1.4.2", makeZip(100)});
    }
    void TearDown() override { resetServer(); }

    // The run was refused before anything was written, fetched or started.
    void expectRefused(const ProgramResult& result, const std::string& folder, const std::string& reason)
    {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(linesOf(result.out), Lines({START}));
        EXPECT_EQ(result.err, "ERROR: The install folder cannot be used: " + folder + ": " + reason + "\n");
        EXPECT_EQ(requestLog(), std::vector<std::string>());
        EXPECT_TRUE(program.launches(0).empty());
    }

    Bootstrapper program;
};

// An account with no password entry (as containers run) and a $HOME that is
// unset, empty or relative: the folder would be under the current one, here
// one that every user can write to, where another user planted a jar.
TEST_F(InstallFolderRun, WithoutAnAbsoluteHomeNothingRuns)
{
    if (program.windows()) GTEST_SKIP() << "Wine always has a profile";
    if (geteuid() != 0) GTEST_SKIP() << "running as an account with no password entry needs root";
    const TempDir temp;
    ASSERT_EQ(chmod(temp.path().c_str(), 0711), 0);
    const fs::path shared = temp.path() / "shared";
    const fs::path planted = shared / ".local/share/Kelvra_Launcher";
    fs::create_directories(planted);
    writeFile(planted / "kelvralauncher_99.0.0.jar", makeZip(10));
    ASSERT_EQ(std::system(("chmod -R 0777 '" + shared.string() + "'").c_str()), 0);
    const std::vector<std::string> before = fileNames(planted);

    const std::string program = std::getenv("KELVRA_E2E_PROGRAM");
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("somewhere")}) {
        std::vector<std::string> environment = {"PATH=" + this->program.binDir().string(), "LANG=C.UTF-8"};
        if (home) environment.push_back("HOME=" + *home);
        const auto result =
            runProgram({"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups", program}, environment,
                       shared.string());
        const std::string folder = (home && !home->empty() ? *home + "/" : "") + ".local/share/Kelvra_Launcher";
        SCOPED_TRACE(home ? "HOME \"" + *home + "\"" : "HOME unset");
        expectRefused(result, folder, "not an absolute path");
        EXPECT_EQ(fileNames(planted), before);
        EXPECT_FALSE(fs::exists(shared / "somewhere"));
    }
}

// A folder another user owns, or every user can write to, is refused and
// left as it is, jar and all.
TEST_F(InstallFolderRun, AFolderOthersControlIsRefused)
{
    if (program.windows()) GTEST_SKIP() << "Wine has a single user";
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* reason;
    };
    for (const Case& c : {Case{"another user's", 65534, 0755, "another user owns it"},
                          Case{"writable by every user", 0, 0777, "every user can write to it"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(program.installDir());
        program.installJar("1.4.1", makeZip(10));
        ASSERT_EQ(chown(program.installDir().c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(program.installDir().c_str(), c.mode), 0);
        expectRefused(program.run(), program.installDirSeen(), c.reason);
        EXPECT_EQ(fileNames(program.installDir()), std::vector<std::string>({"kelvralauncher_1.4.1.jar"}));
    }
}

// A folder of the user's that others can read is taken, and made private.
// Under Wine an access list is no more than the folder's Linux mode: an
// entry that lets Everyone change the folder is mode 0777. The program gives
// such a folder a list of the user's, SYSTEM's and the Administrators' alone
// (Wine keeps that as mode 0775), and goes on.
TEST_F(InstallFolderRun, TheUsersOwnFolderIsMadePrivate)
{
    program.installJar("1.4.1", makeZip(10));
    ASSERT_EQ(chmod(program.installDir().c_str(), program.windows() ? 0777 : 0755), 0);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status {};
    ASSERT_EQ(stat(program.installDir().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & (program.windows() ? S_IWOTH : 0777), program.windows() ? 0u : 0700u)
        << std::oct << status.st_mode;
    const auto launches = program.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].at(2), program.jarSeen("1.4.2"));
}

// An install folder that is a link (under Wine, a Linux link to a folder is
// a reparse point) is refused: the folder it leads to stays as it was.
TEST_F(InstallFolderRun, AnInstallFolderThatIsALinkIsRefused)
{
    const TempDir elsewhere;
    writeFile(elsewhere.path() / "kelvralauncher_1.4.1.jar", makeZip(10));
    fs::create_directories(program.installDir().parent_path());
    fs::remove_all(program.installDir());
    fs::create_directory_symlink(elsewhere.path(), program.installDir());
    const auto result = program.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out), Lines({START}));
    EXPECT_EQ(linesOf(result.err),
              Lines({"ERROR: The install folder cannot be used: " + program.installDirSeen() + ": a link"}));
    EXPECT_EQ(requestLog(), std::vector<std::string>());
    EXPECT_TRUE(program.launches(0).empty());
    EXPECT_EQ(fileNames(elsewhere.path()), std::vector<std::string>({"kelvralauncher_1.4.1.jar"}));
}

// The user the runs below run as, and another user of the same machine.
constexpr uid_t WAY_USER = 54321;
constexpr uid_t WAY_OTHER = 54322;

// The folder as given, owned and with the mode given.
fs::path wayFolder(const fs::path& path, uid_t owner, gid_t group, mode_t mode)
{
    fs::create_directories(path);
    EXPECT_EQ(chown(path.c_str(), owner, group), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    return path;
}

// A link at path to the target, made by the owner.
void wayLink(const fs::path& target, const fs::path& path, uid_t owner)
{
    fs::create_directory_symlink(target, path);
    EXPECT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// A jar in the folder, as its owner wrote it.
void wayJar(const fs::path& folder, const std::string& version, uid_t owner)
{
    const fs::path file = folder / ("kelvralauncher_" + version + ".jar");
    writeFile(file, makeZip(10));
    EXPECT_EQ(chown(file.c_str(), owner, owner), 0);
}

struct WayCase {
    const char* what;
    // Lays out the home's .local/share/Kelvra_Launcher, and what is in it.
    std::function<void(const fs::path& home)> lay;
    std::string refused; // the folder refused, under the home; none when the run goes through
    std::string reason{};
    // The user's group in the group database ("<name>:x:<gid>:<members>"),
    // beside a password entry of the user's; none when the user has neither.
    std::string group{};
};

// Runs the program as WAY_USER, with the password and group databases that
// the case gives it (mounted in a namespace of the run's own).
ProgramResult runAsTheUser(const Bootstrapper& program, const WayCase& c)
{
    std::vector<std::string> wrapper;
    if (!c.group.empty()) {
        const fs::path home = program.installDir().parent_path().parent_path().parent_path();
        const fs::path passwd = program.binDir().parent_path() / "passwd";
        const fs::path group = program.binDir().parent_path() / "group";
        writeFile(passwd, readFile("/etc/passwd") + "anna:x:54321:54321::" + home.string()
                              + ":/bin/sh\nbert:x:54322:54322::/nonexistent:/bin/sh\n");
        writeFile(group, readFile("/etc/group") + c.group + "\nbert:x:54322:\n");
        wrapper = {
            "/usr/bin/unshare",
            "--mount",
            "/bin/sh",
            "-c",
            "/bin/mount --bind \"$0\" /etc/passwd && /bin/mount --bind \"$1\" /etc/group && shift && exec \"$@\"",
            passwd.string(),
            group.string()};
    }
    wrapper.insert(wrapper.end(), {"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups"});
    return program.runUnder(wrapper);
}

// Every folder on the way to the install folder, and each link on the way,
// must be the user's or root's and let no one else write to it; the install
// folder is never a link; and in a folder that others could write to before
// it was made private, no other user's file counts. The runs are the
// user's, with jars and links that another user put there: none of theirs
// starts. A way that another user can change is refused before anything
// runs, so that it cannot be changed while the program runs.
TEST_F(InstallFolderRun, NoOtherUserCanChangeTheWayToTheFolderOrWhatStarts)
{
    if (program.windows()) GTEST_SKIP() << "Wine has a single user";
    if (geteuid() != 0) GTEST_SKIP() << "running as other users needs root";
    const std::string install = ".local/share/Kelvra_Launcher";
    const WayCase cases[] = {
        {"a folder its group can write to, with another user's jar in it",
         [](const fs::path& home) {
             const fs::path installed = wayFolder(home / ".local/share/Kelvra_Launcher", WAY_USER, WAY_OTHER, 02770);
             wayJar(installed, "1.4.1", WAY_USER);
             wayJar(installed, "9.9.9", WAY_OTHER);
         },
         ""},
        {"an install folder that is another user's link to a folder of the user's",
         [](const fs::path& home) {
             wayFolder(home / "public_html", WAY_USER, WAY_USER, 0755);
             wayLink(home / "public_html", wayFolder(home / ".local/share", 0, 0, 01777) / "Kelvra_Launcher",
                     WAY_OTHER);
         },
         install, "a link"},
        {"a folder on the way that another user owns",
         [](const fs::path& home) {
             wayFolder(home / ".local", WAY_OTHER, WAY_OTHER, 0755);
             wayJar(wayFolder(home / ".local/share/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
         },
         ".local", "another user owns it"},
        {"a folder on the way that another user's group can write to",
         [](const fs::path& home) {
             wayFolder(home / ".local/share", WAY_USER, WAY_OTHER, 0770);
             wayJar(wayFolder(home / ".local/share/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
         },
         ".local/share", "other users of its group can write to it"},
        {"a sticky folder of root's on the way",
         [](const fs::path& home) {
             wayFolder(home / ".local/share", 0, 0, 01777);
             wayJar(wayFolder(home / ".local/share/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
         },
         ""},
        {"a link on the way that another user made",
         [](const fs::path& home) {
             wayJar(wayFolder(home / "real/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
             wayLink(home / "real", wayFolder(home / ".local", 0, 0, 01777) / "share", WAY_OTHER);
         },
         ".local/share", "another user owns it"},
        {"a link on the way that the user made",
         [](const fs::path& home) {
             wayJar(wayFolder(home / "real/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
             wayLink(home / "real", wayFolder(home / ".local", WAY_USER, WAY_USER, 0700) / "share", WAY_USER);
         },
         ""},
        {"folders on the way that the user's private group can write to",
         [](const fs::path& home) {
             wayFolder(home / ".local", WAY_USER, WAY_USER, 0775);
             wayFolder(home / ".local/share", WAY_USER, WAY_USER, 0775);
             wayJar(wayFolder(home / ".local/share/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
         },
         "", "", "anna:x:54321:"},
        {"folders on the way that the user's group, with another user in it, can write to",
         [](const fs::path& home) {
             wayFolder(home / ".local", WAY_USER, WAY_USER, 0775);
             wayJar(wayFolder(home / ".local/share/Kelvra_Launcher", WAY_USER, WAY_USER, 0700), "1.4.1", WAY_USER);
         },
         ".local", "other users of its group can write to it", "anna:x:54321:bert"},
    };
    for (const WayCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bootstrapper run;
        const fs::path home = run.installDir().parent_path().parent_path().parent_path();
        for (const fs::path& own : {home, run.binDir()}) {
            ASSERT_EQ(chown(own.c_str(), WAY_USER, WAY_USER), 0);
            for (const auto& entry : fs::directory_iterator(own))
                ASSERT_EQ(lchown(entry.path().c_str(), WAY_USER, WAY_USER), 0);
        }
        c.lay(home);
        const fs::path theirs = run.installDir() / "kelvralauncher_9.9.9.jar";
        const bool planted = fs::exists(theirs);
        const auto result = runAsTheUser(run, c);
        if (!c.refused.empty()) {
            const std::string refused =
                c.refused == install ? run.installDirSeen() : (fs::canonical(home) / c.refused).string();
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(linesOf(result.out), Lines({START}));
            EXPECT_EQ(result.err, "ERROR: The install folder cannot be used: " + refused + ": " + c.reason + "\n");
            EXPECT_EQ(requestLog(), std::vector<std::string>());
            EXPECT_TRUE(run.launches(0).empty());
            if (fs::exists(home / "public_html")) {
                EXPECT_EQ(fileNames(home / "public_html"), std::vector<std::string>());
                struct stat status {};
                ASSERT_EQ(stat((home / "public_html").c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0755u);
            }
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        const auto launches = run.launches();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].at(2), run.jarSeen("1.4.2"));
        if (planted) {
            EXPECT_EQ(run.logged("install"), "left out kelvralauncher_9.9.9.jar: another user owns it");
            EXPECT_TRUE(fs::exists(theirs));
            struct stat status {};
            ASSERT_EQ(stat(run.installDir().c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u) << "made private before anything in it was read";
        }
        resetServer();
        serveRelease({"1.4.2", makeZip(100)});
    }
}

} // namespace
