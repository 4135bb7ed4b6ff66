// Whole runs of the setup program that tools/build-installer builds, under
// Wine: a silent install, and the installed program's first install; a newer
// setup over it, and an older one that does not go back; the installed
// program's own update, which its uninstall entry follows, and a copy
// elsewhere, which touches no registry; the silent uninstall, with and
// without /PURGE; and both while the program runs. The programs are the
// signed 1.0.0 and its next release 1.0.1.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

const std::string ENTRY_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelvraLauncher";
const std::string INSTALLED_FOLDER = "C:\\users\\kelvra\\AppData\\Local\\Programs\\Kelvra Launcher";
const std::string SHORTCUT = "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kelvra Launcher.lnk";
const Lines FIRST_INSTALL = {START, REAP, updateLine("0.0.0", "1.0.0"), UPDATED, LAUNCH, BYE};
const Lines SELF_UPDATING = {START, REAP, selfUpdateLine("1.0.0", "1.0.1"), SELF_UPDATED, LAUNCH, BYE};

using Values = std::map<std::string, std::string>;

// The setup program that tools/build-installer builds of the program, once a run.
fs::path setupOf(const fs::path& exe, const std::string& version)
{
    static TempDir built;
    const fs::path setup = built.path() / version / ("KelvraLauncherSetup-" + version + ".exe");
    if (fs::exists(setup)) return setup;
    fs::create_directories(setup.parent_path());
    const auto result = runPublishingTool("build-installer", {exe.string(), setup.parent_path().string()});
    if (result.status != 0) throw std::runtime_error("build-installer failed: " + result.err);
    return setup;
}

// The target of a shell link (.lnk): its link information's local path.
std::string linkTarget(const std::string& link)
{
    const auto number = [&](std::size_t at, std::size_t size) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size && at + i < link.size(); ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(link[at + i])) << (8 * i);
        return value;
    };
    const std::uint32_t headerSize = 0x4C;
    const std::uint32_t flags = number(0x14, 4);
    const std::uint32_t hasIdList = 0x1;
    const std::uint32_t hasLinkInfo = 0x2;
    if (link.size() < headerSize || number(0, 4) != headerSize || !(flags & hasLinkInfo)) return "";
    const std::size_t info = headerSize + ((flags & hasIdList) ? 2 + number(headerSize, 2) : 0);
    const std::size_t path = info + number(info + 16, 4);
    return path < link.size() ? std::string(link.c_str() + path) : "";
}

// Whether the uninstaller still runs in the Wine prefix: it copies itself
// to the temporary folder and runs that copy, which goes on after the
// program started has ended.
bool uninstallerRuns(const fs::path& prefix)
{
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::ifstream commandLine(it->path() / "cmdline", std::ios::binary);
        std::ifstream environment(it->path() / "environ", std::ios::binary);
        std::stringstream words;
        std::stringstream variables;
        words << commandLine.rdbuf();
        variables << environment.rdbuf();
        if (words.str().find("\\~nsu") != std::string::npos
            && ('\0' + variables.str() + '\0').find('\0' + std::string("WINEPREFIX=") + prefix.string() + '\0')
                   != std::string::npos)
            return true;
    }
    return false;
}

// The names whose content differs between two listings, or that only one has.
Lines differences(const std::map<std::string, std::string>& one, const std::map<std::string, std::string>& other)
{
    Lines names;
    for (const auto& [name, content] : one)
        if (other.count(name) == 0 || other.at(name) != content) names.push_back(name);
    for (const auto& [name, content] : other)
        if (one.count(name) == 0) names.push_back(name);
    return names;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!program.windows()) GTEST_SKIP() << "the setup program is a Windows program";
        removeInstall();
        resetServer();
        const fs::path jar = temp.path() / "launcher.jar";
        writeFile(jar, makeJar());
        const auto published = publishLauncher(jar, "1.0.0", webRoot(), TEST_HOST, testKey("release-a.pem"));
        if (published.status != 0) throw std::runtime_error("publish-launcher failed: " + published.err);
    }
    void TearDown() override
    {
        if (!program.windows()) return;
        removeInstall();
        resetServer();
    }

    fs::path profile() const { return program.installDir().parent_path(); }
    fs::path prefix() const { return profile().parent_path().parent_path().parent_path(); }
    fs::path installed() const { return profile() / "AppData/Local/Programs/Kelvra Launcher"; }
    fs::path installedProgram() const { return installed() / "KelvraLauncher.exe"; }
    fs::path older() const { return setupOf(program.copyProgram(temp.path() / "signed"), "1.0.0"); }
    fs::path newer() const { return setupOf(nextSignedProgram(), "1.0.1"); }

    // What the setup program or the uninstaller left of an install, gone.
    void removeInstall() const
    {
        program.runBeside({"reg", "delete", ENTRY_KEY, "/f"});
        fs::remove_all(installed());
        fs::remove(profile() / SHORTCUT);
    }

    ProgramResult runSetup(const fs::path& setup) const { return program.runBeside({setup.string(), "/S"}); }

    // Runs the uninstaller silently with these options, and waits for its
    // copy to end.
    ProgramResult uninstall(const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> argv = {(installed() / "Uninstall.exe").string(), "/S"};
        argv.insert(argv.end(), options.begin(), options.end());
        const ProgramResult result = program.runBeside(argv);
        if (!waitUntil([&] { return !uninstallerRuns(prefix()); }, std::chrono::seconds(60)))
            throw std::runtime_error("the uninstaller did not end");
        return result;
    }

    // The values of the uninstall entry, by name; none when there is no entry.
    Values entry() const
    {
        Values values;
        const auto result = program.runBeside({"reg", "query", ENTRY_KEY});
        for (const std::string& line : linesOf(result.out)) {
            std::istringstream fields(line);
            std::string name;
            std::string type;
            if (!(fields >> name >> type) || type.rfind("REG_", 0) != 0) continue;
            std::string value;
            std::getline(fields >> std::ws, value);
            values[name] = value;
        }
        return values;
    }

    // Every file, folder and link under the profile, with a file's content,
    // but the temporary folder, where the uninstaller's copy stays. Wine
    // links some of the profile's folders (Desktop, Documents) to the Linux
    // home's: the links are listed, not followed.
    std::map<std::string, std::string> profileListing() const
    {
        std::map<std::string, std::string> listing;
        for (auto it = fs::recursive_directory_iterator(profile()); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().lexically_relative(profile()).generic_string();
            if (name == "Temp") it.disable_recursion_pending();
            if (name.rfind("Temp", 0) == 0) continue;
            listing[name] = it->is_symlink() ? "<link>" : it->is_directory() ? "<folder>" : readFile(it->path());
        }
        return listing;
    }

    // Installs the 1.0.0 setup program silently, and runs the installed program once.
    void installAndRun()
    {
        ASSERT_EQ(runSetup(older()).status, 0);
        const auto first = program.run(installedProgram(), temp.path());
        ASSERT_EQ(linesOf(first.out), FIRST_INSTALL) << first.err;
    }

    Bootstrapper program{"kelvra", ReleaseKeys::Test};
    TempDir temp;
};

TEST_F(Installer, InstallsSilentlyAndTheInstalledProgramInstallsTheLauncher)
{
    const auto before = profileListing();
    const auto setup = runSetup(older());
    EXPECT_EQ(setup.status, 0) << setup.err;

    EXPECT_EQ(fileNames(installed()), (Lines{"KelvraLauncher.exe", "Uninstall.exe"}));
    EXPECT_TRUE(readFile(installedProgram()) == readFile(program.copyProgram(temp.path() / "signed")))
        << "the installed program is not the one the setup program was built of";
    EXPECT_EQ(linkTarget(readFile(profile() / SHORTCUT)), INSTALLED_FOLDER + "\\KelvraLauncher.exe");
    const std::uintmax_t bytes = fs::file_size(installedProgram()) + fs::file_size(installed() / "Uninstall.exe");
    std::ostringstream kib;
    kib << "0x" << std::hex << bytes / 1024;
    EXPECT_EQ(entry(), (Values{
                           {"DisplayName", "Kelvra Launcher"},
                           {"DisplayVersion", "1.0.0"},
                           {"Publisher", "Kelvra"},
                           {"DisplayIcon", INSTALLED_FOLDER + "\\KelvraLauncher.exe,0"},
                           {"InstallLocation", INSTALLED_FOLDER},
                           {"UninstallString", "\"" + INSTALLED_FOLDER + "\\Uninstall.exe\""},
                           {"QuietUninstallString", "\"" + INSTALLED_FOLDER + "\\Uninstall.exe\" /S"},
                           {"EstimatedSize", kib.str()},
                           {"NoModify", "0x1"},
                           {"NoRepair", "0x1"},
                       }));
    // Nothing but the program's folder and the shortcut; nothing in the install folder.
    auto added = profileListing();
    for (const auto& [name, content] : before) added.erase(name);
    for (const auto& [name, content] : added)
        EXPECT_TRUE(name.rfind("AppData/Local/Programs", 0) == 0 || name == SHORTCUT) << name;
    EXPECT_FALSE(fs::exists(program.installDir()));

    const auto first = program.run(installedProgram(), temp.path());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(linesOf(first.out), FIRST_INSTALL);
    const auto launches = program.launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].at(2), program.jarSeen("1.0.0"));
}

TEST_F(Installer, ANewerSetupReplacesTheProgramAndKeepsTheInstallFolderAnOlderOneRunSilentlyDoesNotGoBack)
{
    installAndRun();
    const auto installFolder = snapshot(program.installDir());

    const auto newer = runSetup(this->newer());
    EXPECT_EQ(newer.status, 0) << newer.err;
    EXPECT_TRUE(readFile(installedProgram()) == readFile(nextSignedProgram())) << "the program was not replaced";
    EXPECT_EQ(entry()["DisplayVersion"], "1.0.1");
    EXPECT_TRUE(snapshot(program.installDir()) == installFolder) << "the install folder changed";

    const auto back = runSetup(older());
    EXPECT_EQ(back.status, 2) << "an older setup run silently went on";
    EXPECT_TRUE(readFile(installedProgram()) == readFile(nextSignedProgram())) << "the program went back";
    EXPECT_EQ(entry()["DisplayVersion"], "1.0.1");
}

TEST_F(Installer, TheUninstallEntryFollowsTheInstalledProgramsOwnUpdateOnly)
{
    installAndRun();
    const auto published =
        publishBootstrapper(nextSignedProgram(), "1.0.1", webRoot(), "windows", testKey("release-a.pem"));
    ASSERT_EQ(published.status, 0) << published.err;
    const Values installedEntry = entry();

    // A copy of the program elsewhere updates itself, and leaves the entry alone.
    const fs::path downloads = temp.path() / "Downloads";
    const fs::path copy = program.copyProgram(downloads);
    const auto elsewhere = program.run(copy, downloads);
    EXPECT_EQ(linesOf(elsewhere.out), SELF_UPDATING) << elsewhere.err;
    EXPECT_TRUE(readFile(copy) == readFile(nextSignedProgram())) << "the copy did not update itself";
    EXPECT_EQ(entry(), installedEntry) << "a copy elsewhere changed the uninstall entry";
    EXPECT_EQ(program.logged("uninstall entry"),
              "KelvraLauncher is another folder's (" + INSTALLED_FOLDER + "): left as it is");

    const auto updating = program.run(installedProgram(), temp.path());
    EXPECT_EQ(linesOf(updating.out), SELF_UPDATING) << updating.err;
    EXPECT_TRUE(readFile(installedProgram()) == readFile(nextSignedProgram())) << "the program did not update itself";
    Values updated = installedEntry;
    updated["DisplayVersion"] = "1.0.1";
    EXPECT_EQ(entry(), updated);
    EXPECT_EQ(program.logged("uninstall entry"), "KelvraLauncher now gives v1.0.1");
}

TEST_F(Installer, UninstallsSilentlyKeepingTheInstallFolderUnlessPurged)
{
    const struct {
        std::vector<std::string> options;
        bool purged;
    } cases[] = {{{}, false}, {{"/PURGE"}, true}};
    for (const auto& c : cases) {
        const std::string what = c.purged ? "/S /PURGE" : "/S";
        fs::remove_all(program.installDir());
        installAndRun();
        // Left beside the program by its own update.
        writeFile(installed() / "KelvraLauncher.exe.old", "replaced");
        auto expected = profileListing();
        for (auto it = expected.begin(); it != expected.end();) {
            const bool goes = it->first.rfind("AppData/Local/Programs/Kelvra Launcher", 0) == 0 || it->first == SHORTCUT
                              || (c.purged && it->first.rfind("Kelvra_Launcher", 0) == 0);
            it = goes ? expected.erase(it) : std::next(it);
        }
        ASSERT_TRUE(expected.count("Kelvra_Launcher") != 0 || c.purged) << what;

        const auto result = uninstall(c.options);
        EXPECT_EQ(result.status, 0) << what << result.err;
        EXPECT_EQ(differences(profileListing(), expected), Lines{})
            << what << ": the profile is not what it was less the install";
        EXPECT_FALSE(fs::exists(installed())) << what;
        EXPECT_EQ(entry(), Values{}) << what;
    }
}

TEST_F(Installer, InstallAndUninstallEndTheProgramRunningFromItsFolder)
{
    ASSERT_EQ(runSetup(older()).status, 0);
    // The program waits for the update server's answer, which does not come,
    // for far longer than a setup program takes.
    setMode(MANIFEST_PATH, "hang");
    const auto asked = [] {
        const auto log = requestLog();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.rfind("GET " + MANIFEST_PATH + "\t", 0) == 0; });
    };
    const auto startRunning = [&] {
        const auto before = asked();
        auto running = program.start(installedProgram());
        if (!waitUntil([&] { return asked() > before; }, std::chrono::seconds(30)))
            throw std::runtime_error("the program never asked the update server");
        return running;
    };

    auto running = startRunning();
    const auto newer = runSetup(this->newer());
    EXPECT_EQ(newer.status, 0) << newer.err;
    const auto ended = running->wait();
    EXPECT_EQ(linesOf(ended.out), (Lines{START, REAP})) << "the program was not ended by the setup program";
    EXPECT_TRUE(readFile(installedProgram()) == readFile(nextSignedProgram())) << "the program was not replaced";

    running = startRunning();
    EXPECT_EQ(uninstall().status, 0);
    const auto endedAgain = running->wait();
    EXPECT_EQ(linesOf(endedAgain.out), (Lines{START, REAP})) << "the program was not ended by the uninstaller";
    EXPECT_FALSE(fs::exists(installed()));
}

} // namespace
