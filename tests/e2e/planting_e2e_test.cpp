// Files left beside the program or in the folder it is started from (a
// Downloads folder, say) never run in place of the system's or Java's own.
#include "e2e/program_lines.h"
#include "e2e/served_release.h"
#include "e2e/up_to_date_install.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

class Planting : public UpToDateInstall {
protected:
    // The program in a folder of its own, which is also the current folder
    // of its run, with runtimes planted there and in a folder below it.
    void SetUp() override
    {
        UpToDateInstall::SetUp();
        copy = program.copyProgram(downloads.path());
        for (const fs::path& folder : {downloads.path(), downloads.path() / "bin"}) {
            fs::create_directories(folder);
            for (const char* name : {"java", "java.exe", "javaw.exe"})
                fs::copy_file(program.binDir() / (program.windows() ? "java.exe" : "java"), folder / name);
        }
    }

    ProgramResult runAmidPlantedRuntimes() const { return program.run(copy, downloads.path()); }

    void expectNoPlantedRuntimeRan()
    {
        for (const fs::path& folder : {downloads.path(), downloads.path() / "bin"}) {
            EXPECT_FALSE(fs::exists(folder / "probes.log")) << folder;
            EXPECT_FALSE(fs::exists(folder / "launches.log")) << folder;
        }
    }

    TempDir downloads;
    fs::path copy;
};

TEST_F(Planting, RuntimesBesideTheProgramOrInTheCurrentFolderNeverRun)
{
    const auto result = runAmidPlantedRuntimes();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(program.launches().size(), 1u);
    expectNoPlantedRuntimeRan();
}

TEST_F(Planting, WithoutARuntimeOnThePathNoPlantedOneStandsIn)
{
    program.removeJava();
    const auto result = runAmidPlantedRuntimes();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, "Checking java..."}));
    EXPECT_EQ(linesOf(result.err), program.errorLines(MISSING_JAVA_ERRORS));
    expectNoPlantedRuntimeRan();
}

// A JAVA_HOME that is no absolute path names a folder below the current
// one: it is passed over, as the search path's relative folders are.
TEST_F(Planting, AJavaHomeThatIsNotAnAbsolutePathIsIgnored)
{
    program.removeJava();
    for (const std::string home : {".", "bin/.."}) {
        program.setEnvironment("JAVA_HOME", home);
        const auto result = runAmidPlantedRuntimes();
        EXPECT_EQ(result.status, 1) << home;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, "Checking java..."})) << home;
        EXPECT_EQ(linesOf(result.err), program.errorLines(MISSING_JAVA_ERRORS)) << home;
        expectNoPlantedRuntimeRan();
        const std::string log = readFile(program.installDir() / "bootstrapper.log");
        EXPECT_NE(log.find(" java: JAVA_HOME " + home + " is not an absolute path; ignored\n"), std::string::npos)
            << log;
    }
}

// Java starts in the install folder, not in the folder the program was
// started from, where a planted DLL could be loaded from (on Windows,
// java.library.path ends with the current folder).
TEST_F(Planting, TheLauncherStartsInTheInstallFolder)
{
    const auto result = runAmidPlantedRuntimes();
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(program.launches().size(), 1u);
    EXPECT_EQ(program.launchFolders(), Lines{program.installDirSeen()});
}

// Even told to prefer DLLs found on disk, as Windows does for DLLs that are
// no known DLLs, the program takes winhttp and bcrypt from System32 only.
TEST_F(Planting, DllsBesideTheProgramAreNotLoaded)
{
    if (!program.windows()) GTEST_SKIP() << "Windows only";
    for (const char* name : {"winhttp.dll", "bcrypt.dll"})
        fs::copy_file(std::getenv("KELVRA_E2E_PLANTED_DLL"), downloads.path() / name);
    program.setEnvironment("WINEDLLOVERRIDES", "mscoree,mshtml=;winhttp,bcrypt=n,b");

    // An update with a digest calls on both DLLs.
    const std::string jar = makeZip(5000);
    serveRelease({"1.0.1", jar, sha256Of(jar)});

    const auto result = runAmidPlantedRuntimes();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.0.0", "1.0.1"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.0.1")) == jar);
    for (const char* name : {"winhttp.dll.loaded", "bcrypt.dll.loaded"})
        EXPECT_FALSE(fs::exists(downloads.path() / name)) << name;

    // The control: loaded on purpose from that folder, under the same
    // settings, the same DLL leaves its marker (rundll32 then finds no entry
    // in it, and says so).
    program.runBeside({"rundll32.exe", program.nativePath(downloads.path() / "winhttp.dll") + ",NoSuchEntry"});
    EXPECT_TRUE(
        waitUntil([&] { return fs::exists(downloads.path() / "winhttp.dll.loaded"); }, std::chrono::seconds(10)))
        << "the planted DLL does not load even on purpose: the test above proves nothing";
}

} // namespace
