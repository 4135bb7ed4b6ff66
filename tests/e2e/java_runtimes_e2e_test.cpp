// Which Java runtime starts the launcher: the search path's, JAVA_HOME's or an
// installed one, as the jar's Java release requires; and an update that needs
// a newer Java than any found.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// The -version output of a fake runtime in the current form. Only the quoted version varies:
// banner("21.0.2") starts with openjdk version "21.0.2", and the date stays the same for every
// version.
std::string banner(const std::string& version)
{
    return "openjdk version \"" + version + "\" 2024-01-16\nOpenJDK Runtime Environment\n";
}

// The old numbering, where the release follows "1.": this runtime has to count as Java 8, not 1,
// as the error text in TheDownloadPageOffersAtLeastJava21 shows.
const std::string JAVA_8 = "java version \"1.8.0_391\"\nJava(TM) SE Runtime Environment (build 1.8.0_391-b13)\n";

class JavaRuntimesRun : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // The last field is the Java release the jar needs, sent as text. The jar's bytes are the same
    // for every version, so only the version and this number tell two releases apart.
    void publish(const std::string& version, int java)
    {
        serveRelease({version, newJar, "", "", std::to_string(java)});
    }

    // Puts the needed Java release beside the jar as a line of its own, such as "21\n", the same
    // form an update leaves behind.
    void installJar(const std::string& version, int java)
    {
        program.installJar(version, makeZip(10));
        writeFile(program.installDir() / ("kelvralauncher_" + version + ".jar.java"), std::to_string(java) + "\n");
    }

    // The launch line the runtime in this home received, and none elsewhere.
    void expectStartedWith(const fs::path& home, const std::string& version)
    {
        const auto launches = program.launchesIn(home / "bin");
        // Guards launches[0] below. A failed ASSERT here leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0], Lines({program.launcherRuntime(), "-jar", program.jarSeen(version), "--dir",
                                      program.installDirSeen()}));
        // The one launch of the run, by this runtime: not the search path's too.
        const std::string launch = program.loggedLaunch();
        // rfind with position 0 matches only at the start, so this is a prefix test: whatever the
        // log line says after the runtime's home is not compared.
        EXPECT_EQ(launch.rfind("started " + program.jarSeen(version) + " with " + program.nativePath(home), 0), 0u)
            << launch;
    }

    bool jarRequested() const
    {
        for (const auto& line : requestLog())
            if (line.rfind("GET /launcher/latest.jar", 0) == 0) return true;
        return false;
    }

    Bootstrapper program;
    const std::string newJar = makeZip(3000);
};

TEST_F(JavaRuntimesRun, AJarThatNeedsANewerJavaStartsWithJavaHomes)
{
    // The search path's runtime is too old for a jar that needs 21, so a start can only come from
    // JAVA_HOME.
    program.setJavaBanner(JAVA_8);
    for (const bool releaseFile : {true, false}) {
        // With a release file the runtime is not even asked: its empty banner
        // would not pass.
        const fs::path home =
            program.addRuntime(releaseFile ? "with-release" : "banner-only", releaseFile ? "" : banner("21.0.2"),
                               releaseFile ? "JAVA_VERSION=\"21.0.2\"\n" : "");
        program.setEnvironment("JAVA_HOME", program.nativePath(home));
        fs::remove_all(program.installDir());
        installJar("1.0.0", 21);
        // The same version as the installed one, so the run has nothing to update and its output
        // goes from REAP straight to LAUNCH.
        publish("1.0.0", 21);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
        expectStartedWith(home, "1.0.0");
        // The runtime's own record of being asked for its version: absent when the release file
        // answered, present when only the banner could.
        EXPECT_EQ(fs::exists(home / "bin" / "probes.log"), !releaseFile);
    }
}

TEST_F(JavaRuntimesRun, AnUpdateForANewerJavaIsInstalledWhenARuntimeCanRunIt)
{
    program.setJavaBanner(JAVA_8);
    const fs::path home = program.addRuntime("jdk21", banner("21.0.2"));
    program.setEnvironment("JAVA_HOME", program.nativePath(home));
    // The installed jar would run on the search path's Java 8. The update raises the need to 21,
    // so the runtime has to be chosen for the new jar, not the old one.
    installJar("1.0.0", 8);
    publish("1.0.1", 21);

    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.0.0", "1.0.1"), UPDATED, LAUNCH, BYE}));
    EXPECT_EQ(readFile(program.installDir() / "kelvralauncher_1.0.1.jar.java"), "21\n");
    expectStartedWith(home, "1.0.1");
}

TEST_F(JavaRuntimesRun, AnUpdateThatNeedsANewerJavaThanAnyFoundIsNotDownloaded)
{
    program.setJavaBanner(banner("17.0.15"));
    // With a jar installed, the refused update still ends in a launch of 1.0.0 and status 0.
    // Without one there is nothing to start, and the status is 1.
    for (const bool installed : {true, false}) {
        fs::remove_all(program.installDir());
        // This log lies outside the install directory, so clearing that is not enough: the first
        // pass's launch would make launchLogged() true in the second.
        fs::remove(program.binDir() / "launches.log");
        if (installed) installJar("1.0.0", 17);
        publish("1.0.1", 25);

        const auto result = program.run();
        const Lines errors = {"ERROR: Launcher v1.0.1 needs Java 25 or newer; the newest Java found is 17.",
                              "Opening Java download page in your browser..."};
        EXPECT_EQ(linesOf(result.err), program.errorLines(errors)) << installed;
        EXPECT_FALSE(jarRequested()) << installed;
        if (installed) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
            EXPECT_EQ(program.launches().size(), 1u);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(linesOf(result.out), Lines({START, REAP}));
            EXPECT_FALSE(program.launchLogged());
        }
        if (!program.windows()) {
            EXPECT_EQ(program.browserAddress(),
                      "https://download.oracle.com/java/25/latest/jdk-25_linux-x64_bin.tar.gz");
        }
        // Removed so that the second pass reads the address its own run opened.
        fs::remove(program.binDir() / "browser.log");
    }
}

TEST_F(JavaRuntimesRun, TheDownloadPageOffersAtLeastJava21)
{
    if (program.windows()) GTEST_SKIP() << "the fake browser is Linux's";
    program.setJavaBanner(JAVA_8);
    installJar("1.0.0", 8);
    // 11 is more than the 8 found, so the update is refused, but less than 21, so the page offered
    // is 21's. In the test above, 25 is over that floor and is offered itself.
    publish("1.0.1", 11);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.err).at(0), "ERROR: Launcher v1.0.1 needs Java 11 or newer; the newest Java found is 8.");
    EXPECT_EQ(program.browserAddress(), "https://download.oracle.com/java/21/latest/jdk-21_linux-x64_bin.tar.gz");
}

TEST_F(JavaRuntimesRun, AnInstalledRuntimeOffThePathIsFoundAndUsed)
{
    // With no Java on the search path and no JAVA_HOME set here, the installed runtime is the one
    // left to find.
    program.removeJava();
    const fs::path home = program.installRuntime("jdk-21.0.2", banner("21.0.2"));
    installJar("1.0.0", 21);
    publish("1.0.0", 21);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    // An empty search path is not reported as an error once another runtime fits.
    EXPECT_EQ(result.err, "");
    expectStartedWith(home, "1.0.0");
}

} // namespace
