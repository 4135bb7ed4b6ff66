// One program under test, Linux build or Windows build under Wine, with a
// home folder and a search path of its own holding fake Java runtimes.
#pragma once

#include "e2e/process.h"
#include "support/test_support.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Windows: the proxy settings as Windows keeps them, the user's Internet
// settings and the machine's WinHTTP proxy (netsh winhttp set proxy).
struct ProxySettings {
    // 1 direct, 2 manual proxy, 4 configuration script, 8 automatic detection.
    unsigned flags = 1;
    std::string proxy{};
    std::string bypass{};
    std::string script{};
    std::string machineProxy{}; // none when empty
    std::string machineBypass{};
};

// The release keys built into the program under test: none, the public keys
// of tests/support/keys/release-a.pem and release-b.pem, or one of them alone.
enum class ReleaseKeys { None, Test, OnlyA, OnlyB };

class Bootstrapper {
public:
    // userName: the profile's name under Wine (each name has a Wine prefix
    // of its own); on Linux the home folder's name.
    explicit Bootstrapper(const std::string& userName = "kelvra", ReleaseKeys keys = ReleaseKeys::None);
    // Takes back the Java installations it recorded on the system. In a
    // test that failed, it first shows the program's log and the fake
    // runtimes' records of their calls.
    ~Bootstrapper();
    Bootstrapper(const Bootstrapper&) = delete;
    Bootstrapper& operator=(const Bootstrapper&) = delete;

    bool windows() const;
    const std::filesystem::path& installDir() const { return installDir_; }
    // The names in the install directory but the run's log, the install id
    // and the records of the serials accepted (*.serial), by name; none when
    // there is no such directory.
    std::vector<std::string> installedFiles() const;
    // Removes the records of the serials accepted: a server published anew
    // starts its serials again at 1.
    void forgetSerials() const;
    std::filesystem::path jar(const std::string& version) const;
    void installJar(const std::string& version, const std::string& content);
    // Gives the install this id (its install-id file).
    void setInstallId(const std::string& id) const;

    // The fake runtime: its banner for "-version", a delay before answering,
    // or no runtime on the search path at all.
    void setJavaBanner(const std::string& banner);
    void setJavaDelay(int seconds);
    void removeJava();
    // The folder of the fake runtimes; they note each "-version" call in probes.log.
    const std::filesystem::path& binDir() const { return bin_; }

    // A fake runtime in a home folder of its own (programs in <home>/bin),
    // answering with this banner, with a release file when one is given.
    std::filesystem::path addRuntime(const std::string& name, const std::string& banner,
                                     const std::string& releaseFile = {}) const;
    // A fake runtime recorded as installed: in the registry on Windows, in
    // the test programs' folder of unpacked installations on Linux.
    std::filesystem::path installRuntime(const std::string& name, const std::string& banner);

    // Writes the proxy settings into the registry of the Wine prefix (Windows).
    void setProxySettings(const ProxySettings& settings) const;

    // A copy of the program under test, under its own file name, elsewhere.
    std::filesystem::path copyProgram(const std::filesystem::path& folder) const;
    // Starts a program with the given file name that runs for a minute.
    std::unique_ptr<RunningProgram> startSleeper(const std::filesystem::path& folder,
                                                 const std::string& fileName) const;

    // Starts a program that keeps the file open (on Windows, no one can
    // delete it meanwhile), once the file is open.
    std::unique_ptr<RunningProgram> holdOpen(const std::filesystem::path& file) const;

    // Windows: starts a program that holds the files of the folder with these
    // names as a virus scanner does (reading, sharing neither their rename
    // nor their removal; with sharing false, not even their reading), each
    // from the moment it is seen, for hold; it ends after runFor. Returns
    // once it watches.
    std::unique_ptr<RunningProgram> holdLikeAScanner(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& names,
                                                     std::chrono::milliseconds hold, std::chrono::milliseconds runFor,
                                                     bool sharing = true) const;

    ProgramResult run() const;
    // Runs a copy of the program (see copyProgram) in the given current
    // folder, with these arguments.
    ProgramResult run(const std::filesystem::path& copy, const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments = {}) const;
    // Runs the program under test as the last arguments of another program,
    // such as GNU time.
    ProgramResult runUnder(const std::vector<std::string>& wrapper) const;
    // Linux: runs a copy of the program through the dynamic loader (the
    // loader's file with the copy as its argument), in the given current folder.
    ProgramResult runThroughLoader(const std::filesystem::path& loader, const std::filesystem::path& copy,
                                   const std::filesystem::path& folder) const;
    // Starts a program through the dynamic loader, as above.
    std::unique_ptr<RunningProgram> startThroughLoader(const std::filesystem::path& loader,
                                                       const std::vector<std::string>& argv) const;
    // Runs a copy of the program with its folder read-only: mounted so in a
    // mount namespace of the run's own.
    ProgramResult runInReadOnlyFolder(const std::filesystem::path& copy) const;
    // A program's version: its version resource's FileVersion text and
    // numbers, e.g. "1.0.1 1.0.1.0" (Windows); what --version prints (Linux).
    std::string programVersion(const std::filesystem::path& program) const;
    // Runs another program (under Wine for the Windows build: a Windows
    // program) with the environment of the program's runs.
    ProgramResult runBeside(const std::vector<std::string>& argv) const;
    // Sets a variable of the program's environment for the runs that follow.
    void setEnvironment(const std::string& name, const std::string& value);
    // Runs the program with its standard output on a pseudo-terminal (script(1)).
    ProgramResult runOnTerminal() const;
    // The same, started by a shell that shares the terminal (Windows: cmd /c).
    ProgramResult runOnTerminalFromShell() const;
    // Starts the program on a pseudo-terminal of its own, which the test types into.
    std::unique_ptr<RunningProgram> startOnTerminal() const;
    // Starts the program under test, or the given copy of it.
    std::unique_ptr<RunningProgram> start(const std::filesystem::path& copy = {}) const;

    // Command lines received by the fake runtime's launch mode, waiting
    // a few seconds for at least `expected` of them.
    std::vector<std::vector<std::string>> launches(std::size_t expected = 1) const;
    // The versions of the jars those launches started, in order.
    std::vector<std::string> startedVersions(std::size_t expected) const;
    // The fake runtime's start of the jar of this version ends with the
    // status after the seconds, having written the errors to standard error.
    void endJarStart(const std::string& version, int status, int seconds, const std::string& errors = {}) const;
    // The working folders of the fake runtime's launches, as it saw them:
    // each written before its launch is noted (read them after launches()).
    std::vector<std::string> launchFolders() const;
    // The same, of the runtime with its programs in this folder.
    std::vector<std::vector<std::string>> launchesIn(const std::filesystem::path& folder,
                                                     std::size_t expected = 1) const;
    // What the last run's log (bootstrapper.log) says of starting the
    // launcher: the text of its "launch" line, "" when it has none. For a
    // run that has ended: throws when the log holds no ended run.
    std::string loggedLaunch() const;
    // The same of the first line of another stage (such as "update").
    std::string logged(const std::string& stage) const;
    // The texts of every line of that stage, in order.
    std::vector<std::string> loggedAll(const std::string& stage) const;
    // The stages of the last run's log lines, in order ("start" to "end").
    std::vector<std::string> loggedStages() const;
    // Whether the last run started the launcher, as its log says. A runtime
    // started in the background writes its launch line later: this does not
    // race with it.
    bool launchLogged() const;

    // A path as the program under test sees it.
    std::string nativePath(const std::filesystem::path& path) const;
    // The install directory and a jar in it as the program under test names them.
    std::string installDirSeen() const;
    std::string jarSeen(const std::string& version) const;
    // The line that ends standard error of a run that printed an error:
    // "See <the run's log, as the program names it> for details."
    std::string seeLogLine() const;
    // What a run that printed these errors writes to standard error: them,
    // then that line.
    std::vector<std::string> errorLines(std::vector<std::string> errors) const;
    // The file name of the runtime the program starts the launcher with.
    std::string launcherRuntime() const { return windows() ? "javaw.exe" : "java"; }
    // The program's published file name, its name on the update server; its
    // file here may have a build's own name (KELVRA_OUTPUT_NAME).
    std::string publishedFileName() const;
    std::string programFileName() const;
    // The address that the fake browser (Linux only) was handed, if any.
    std::string browserAddress() const;

private:
    // Writes the ends of the run's log, probes.log and launches.log to
    // standard output.
    void showWhatHappened() const;
    // Makes the Wine prefix trust the test authority, and draw windows with
    // Wine's null graphics driver, which needs no display and still tells
    // which windows show (making the prefix when it is missing); then ends
    // its server.
    void prepareWinePrefix() const;
    // Makes the missing Wine prefix of the profile "kelvra" a copy of the
    // build's template prefix (KELVRA_E2E_WINE_TEMPLATE), which the first
    // run to need it makes, under a lock: making a prefix takes seconds of
    // processor time, copying one a fraction of a second.
    void copyTemplatePrefix();
    // The program's log (bootstrapper.log), "" when there is none.
    std::string logText() const;
    // The last run's log entries, from its start to its end, without their
    // time, version and platform. Throws when the log holds no ended run.
    std::vector<std::string> lastRunEntries() const;
    // Runs the program under test to its end, and then waits a few seconds
    // for the fake runtimes to note the launches its log says it started.
    // A launcher started detached notes its start in its own time: without
    // the wait it could do so during the next run, after that run's own.
    ProgramResult runWhole(const std::vector<std::string>& argv, const std::string& folder = {}) const;
    // The launches noted so far by the fake runtimes on the search path, those
    // the test added, and those the program installed as the maker's.
    std::size_t launchesNoted() const;
    std::vector<std::string> environment() const;
    std::vector<std::string> command(const std::filesystem::path& executable) const;
    // The command line of a run on a pseudo-terminal: the program's, or a
    // shell's that starts it.
    std::vector<std::string> terminalCommand(bool fromShell = false) const;

    test_support::TempDir temp_;
    std::filesystem::path program_;
    std::string user_;
    std::filesystem::path bin_;
    std::filesystem::path home_;
    std::filesystem::path prefix_;
    std::filesystem::path installDir_;
    std::vector<std::pair<std::string, std::string>> extraEnvironment_;
    std::vector<std::filesystem::path> installedRuntimes_;
};

// The program with release keys built one version later (1.0.1), with the
// same keys: the next release of the ReleaseKeys::Test program (1.0.0).
std::filesystem::path nextSignedProgram();

// The program under test (1.0.0) built with these release keys.
std::filesystem::path programBuiltWith(ReleaseKeys keys);

// The program built not to report first starts, under the same file name.
std::filesystem::path unreportedProgram();

// Lines of a program's output, without line ends.
std::vector<std::string> linesOf(const std::string& text);

// The visible characters of terminal output: without escape sequences, which
// Wine's console writes around each character, and without spaces, which it
// draws as cursor moves.
std::string visibleText(const std::string& output);
