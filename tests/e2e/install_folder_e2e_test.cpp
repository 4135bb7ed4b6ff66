// The install folder is always an absolute folder of the user's own: never
// one under the current folder, where another user could have planted a jar,
// and never one that another user owns or every user can write to. Linux
// only: Wine has a single user and always a profile.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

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
        if (program.windows()) GTEST_SKIP() << "Wine has a single user and always a profile";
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
TEST_F(InstallFolderRun, TheUsersOwnFolderIsMadePrivate)
{
    program.installJar("1.4.1", makeZip(10));
    ASSERT_EQ(chmod(program.installDir().c_str(), 0755), 0);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status {};
    ASSERT_EQ(stat(program.installDir().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(program.launches().size(), 1u);
}

} // namespace
