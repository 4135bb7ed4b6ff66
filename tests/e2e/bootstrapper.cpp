/*
 * Builds a throwaway home for the program under test, runs the program there natively or through
 * Wine, and reads back what it did. The constructor lays out the folders, fake runtimes and, for
 * Wine, a prepared prefix. Runs then take their words from command() and their variables from
 * environment(), and most of them go through runWhole(), which waits for the launches that the log
 * reports. Tests read results from two sources: the program's own log, cut down to its last run,
 * and the files that the fakes write beside themselves. Wine's servers are shared by all the
 * objects of the process and end with it.
 */
#include "e2e/bootstrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

namespace {

// Wine's server of a prefix ends a few seconds after its last program, and
// the next program then starts a new one, which takes seconds. The prefixes'
// servers are therefore started to stay (wineserver -p) and ended when the
// tests end.
class WineServers {
public:
    // Runs as the process exits, since the one object is global. A server started to stay would
    // otherwise outlive the tests.
    ~WineServers()
    {
        for (const fs::path& prefix : kept_) run(prefix, "-k");
    }

    // Starts the prefix's server to stay, unless one runs already (it then
    // ends itself at once). The prefix must exist.
    void keep(const fs::path& prefix)
    {
        run(prefix, "-p");
        // Each prefix is listed once, however many tests use it, so the destructor ends its server
        // once.
        if (std::find(kept_.begin(), kept_.end(), prefix) == kept_.end()) kept_.push_back(prefix);
    }

    // Ends the prefix's server, and waits until it has ended.
    static void end(const fs::path& prefix)
    {
        run(prefix, "-k");
        waitUntilEnded(prefix);
    }

    // Waits until the prefix's server has ended, on its own a few seconds
    // after its last program when nothing ends it.
    static void waitUntilEnded(const fs::path& prefix) { run(prefix, "-w"); }

private:
    // Drops the program's result: a server that already runs, or one that is no longer there to
    // end, is no failure for the callers.
    static void run(const fs::path& prefix, const char* option)
    {
        runProgram({"wineserver", option}, {"PATH=/usr/bin:/bin", "WINEPREFIX=" + prefix.string()});
    }

    std::vector<fs::path> kept_;
};

// Global rather than a member of Bootstrapper, so that a prefix's server lasts from one test to
// the next instead of being started again for each.
WineServers wineServers;

// What a Wine prefix made ready for the runs holds.
const char* const READY_MARK = "kelvra-prefix-ready";

// An exclusive lock on a file, held while it lives (flock: across processes
// and PID namespaces).
class FileLock {
public:
    // O_CLOEXEC matters here: programs are started while the lock is held, and a descriptor
    // inherited by one that stays running would keep the flock after this object closed its own.
    explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        // Waits without a limit until another holder lets go. On failure the descriptor is closed
        // here, because no destructor runs for an object whose constructor throws.
        if (flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            throw std::runtime_error("cannot lock " + path);
        }
    }
    // Closing the descriptor releases the lock. The file stays, so that later processes lock the
    // same one.
    ~FileLock() { close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// An empty variable counts as unset; both throw with the variable's name, so a wrong setup of the
// run shows at once.
std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

// ReleaseKeys::None leaves the switch for the last return, whose program also decides in
// underWine() whether Wine is used.
fs::path program(ReleaseKeys keys)
{
    switch (keys) {
    case ReleaseKeys::Test:
        return setting("KELVRA_E2E_SIGNED_PROGRAM");
    case ReleaseKeys::OnlyA:
        return setting("KELVRA_E2E_KEY_A_PROGRAM");
    case ReleaseKeys::OnlyB:
        return setting("KELVRA_E2E_KEY_B_PROGRAM");
    case ReleaseKeys::None:
        break;
    }
    return setting("KELVRA_E2E_PROGRAM");
}
const fs::path& fakeJava()
{
    // Read once and kept. If the variable is not set, the exception leaves the path uninitialised
    // and the next call tries again.
    static const fs::path path = setting("KELVRA_E2E_FAKE_JAVA");
    return path;
}
// The platform follows from the built program's file name alone: a path ending in ".exe" means
// Wine, another ending means a native run.
bool underWine()
{
    return program(ReleaseKeys::None).extension() == ".exe";
}

// Empty fields between tabs are kept, so positions stay right, but one after a last tab is not:
// "a\t\tb" gives "a", "" and "b", while "a\t" gives only "a".
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// A binary registry value as `reg add` takes it: little-endian 32-bit
// numbers, then each text as its length and its bytes, then zero padding.
std::string registryBlob(const std::vector<std::uint32_t>& numbers, const std::vector<std::string>& texts)
{
    // For example, the number 1 and the text "ab" become 01000000 02000000 6162, followed by 64
    // zero digits. An empty text still writes its length, four zero bytes, so the texts after it
    // keep their place.
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    for (const std::uint32_t number : numbers) put(number);
    for (const std::string& text : texts) {
        put(static_cast<std::uint32_t>(text.size()));
        bytes += text;
    }
    bytes += std::string(32, '\0');
    std::string hex;
    // The byte must be unsigned: as a signed char, a value from 0x80 on would be negative and
    // index before the start of the digits.
    for (const unsigned char byte : bytes) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

// The entries of the log's last run, from its start on, without their time,
// version and platform.
std::vector<std::string> lastRunOf(const std::string& logText)
{
    std::vector<std::string> entries;
    for (const std::string& line : linesOf(logText)) {
        // Finds the third space, behind which the stage begins: "T V P launch: started x" gives
        // "launch: started x". A line without a space is kept whole.
        const auto stage = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
        const std::string entry = stage == std::string::npos ? line : line.substr(stage + 1);
        // Each start drops the entries gathered so far and is then added itself, so the result
        // begins with the last start. A log without any start gives all its entries.
        if (entry.rfind("start: ", 0) == 0) entries.clear();
        entries.push_back(entry);
    }
    return entries;
}

// Begins with a backslash so that it can be joined straight to a root such as HKCU.
const char* const CONNECTIONS_KEY = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

} // namespace

fs::path nextSignedProgram()
{
    return setting("KELVRA_E2E_NEXT_PROGRAM");
}
fs::path programBuiltWith(ReleaseKeys keys)
{
    return program(keys);
}
fs::path unreportedProgram()
{
    return setting("KELVRA_E2E_UNREPORTED_PROGRAM");
}

// Blank lines are kept and a final line end adds no empty line: "a\r\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Removes the terminal's escape sequences first, then spaces and carriage returns, but keeps line
// feeds. Expected texts must therefore be written without spaces: "\x1b[1mA b\r\n" becomes "Ab\n".
std::string visibleText(const std::string& output)
{
    return std::regex_replace(std::regex_replace(output, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), ""),
                              std::regex("[ \r]"), "");
}

// bin_ and home_ are built from temp_, which must therefore be declared before them in the class.
// A native run needs no more than the folders and fakes; under Wine the prefix has to be ready
// before the install folder in it is cleared.
Bootstrapper::Bootstrapper(const std::string& userName, ReleaseKeys keys)
    : program_(program(keys)), user_(userName), bin_(temp_.path() / "bin"), home_(temp_.path() / fs::u8path(userName))
{
    fs::create_directories(bin_);
    fs::create_directories(home_);
    for (const char* name :
         windows() ? std::vector<const char*>{"java.exe", "javaw.exe"} : std::vector<const char*>{"java"})
        fs::copy_file(fakeJava(), bin_ / name);

    // The script finds its own folder from $0, so its log lands in bin_. It calls mv by its full
    // path because the PATH of a native run holds only the fakes. printf adds no line end, so the
    // log is exactly the argument.
    if (!windows()) {
        // Written under another name and renamed, so the log appears whole.
        writeFile(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/browser.log.new\"\n"
                                     "/bin/mv \"${0%/*}/browser.log.new\" \"${0%/*}/browser.log\"\n");
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        installDir_ = home_ / ".local/share/Kelvra_Launcher";
        return;
    }
    const fs::path defaultPrefix = setting("KELVRA_E2E_WINEPREFIX");
    // Every other user gets a prefix of their own beside the default one: "/p" and the user "ann"
    // give "/p-ann".
    prefix_ = userName == "kelvra" ? defaultPrefix : fs::u8path(defaultPrefix.u8string() + "-" + userName);
    if (userName == "kelvra" && !fs::exists(prefix_)) copyTemplatePrefix();
    // keep() needs an existing prefix, so one that is still to be made is skipped here and gets
    // its server after it has been prepared.
    if (fs::exists(prefix_)) wineServers.keep(prefix_);
    // The mark is written as the last result of the preparation, so a prefix whose preparation
    // broke off lacks it and is prepared again. One copied from the template brings the mark
    // along.
    if (!fs::exists(prefix_ / READY_MARK)) {
        prepareWinePrefix();
        // A prefix made just now had a server that ends a few seconds after
        // its program, maybe as the next one starts: one that stays takes
        // its place.
        wineServers.keep(prefix_);
    }
    installDir_ = prefix_ / "drive_c/users" / fs::u8path(userName) / "Kelvra_Launcher";
    // The prefix is used again by later tests, unlike the temporary folder, so whatever an earlier
    // test installed has to go before this one starts.
    fs::remove_all(installDir_);
}

// Shows the logs first, while the folders that hold them still exist. Only runtimes from
// installRuntime() need cleaning up here, because they leave traces outside the temporary folder:
// a folder on Linux, registry keys under Wine.
Bootstrapper::~Bootstrapper()
{
    if (::testing::Test::HasFailure()) showWhatHappened();
    if (installedRuntimes_.empty()) return;
    if (!windows()) {
        for (const fs::path& home : installedRuntimes_) fs::remove_all(home);
        return;
    }
    auto command = this->command("reg");
    // Deletes the whole key, and so the records of all runtimes at once, in the same 32-bit view
    // that installRuntime() wrote to. Left behind, they would show up in the next test that uses
    // this prefix.
    command.insert(command.end(), {"delete", "HKLM\\SOFTWARE\\Eclipse Adoptium", "/reg:32", "/f"});
    runProgram(command, environment());
}

void Bootstrapper::showWhatHappened() const
{
    const std::size_t shown = 16384;
    for (const fs::path& file : {installDir_ / "bootstrapper.log", bin_ / "probes.log", bin_ / "launches.log"}) {
        // With an error code, a missing file is merely skipped. An exception would be fatal here,
        // as the caller is a destructor.
        std::error_code error;
        if (!fs::is_regular_file(file, error)) continue;
        const std::string text = readFile(file);
        // Only the last 16384 bytes are shown, where the failed run is most likely to be: a log of
        // 20000 bytes is printed from byte 3616 on.
        std::cout << "--- " << file.filename().string() << (text.size() > shown ? ", its end:" : ":") << "\n"
                  << text.substr(text.size() > shown ? text.size() - shown : 0) << std::flush;
    }
}

// Works on whatever prefix_ names at the moment, since environment() passes it on as WINEPREFIX;
// copyTemplatePrefix() relies on that. The first program run in a prefix that does not exist makes
// Wine create it.
void Bootstrapper::prepareWinePrefix() const
{
    auto command = this->command(setting("KELVRA_E2E_TRUST_CA"));
    command.push_back(nativePath(setting("KELVRA_E2E_CA_FILE")));
    const auto result = runProgram(command, environment());
    if (result.status != 0) throw std::runtime_error("cannot trust the test authority: " + result.err);
    auto drawing = this->command("reg");
    // With the null driver, programs that open windows need no display.
    drawing.insert(drawing.end(),
                   {"add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/t", "REG_SZ", "/d", "null", "/f"});
    const auto drawn = runProgram(drawing, environment());
    if (drawn.status != 0) throw std::runtime_error("cannot set the null graphics driver: " + drawn.err);
    // Only reached when both steps succeeded, so the mark never stands for a prefix prepared by
    // half.
    writeFile(prefix_ / READY_MARK, "");
    // Wine's server writes the registry to the prefix's files as it ends. Waiting for that lets a
    // copy of the prefix hold both settings.
    WineServers::end(prefix_);
}

// Without a template this does nothing, and the constructor prepares the prefix itself. Otherwise
// the template is prepared if need be, then copied, which saves preparing each new prefix.
void Bootstrapper::copyTemplatePrefix()
{
    const char* made = std::getenv("KELVRA_E2E_WINE_TEMPLATE");
    if (!made || !*made) return;
    const fs::path prefix = prefix_;
    // Points the object at the template for a while, so that prepareWinePrefix() and its
    // environment act on that one.
    prefix_ = made;
    {
        // Several test processes may share one template. The first to get the lock prepares it;
        // the others wait, then find the mark. The check must therefore stay inside the lock.
        const FileLock lock(prefix_.string() + ".lock");
        if (!fs::exists(prefix_ / READY_MARK)) prepareWinePrefix();
    }
    prefix_ = prefix;
    // The target must not exist yet, which the constructor has checked: cp would otherwise put the
    // copy inside it. "-a" keeps the links by which Wine maps its drives.
    const auto copied = runProgram({"cp", "-a", made, prefix_.string()}, {"PATH=/usr/bin:/bin"});
    if (copied.status != 0) throw std::runtime_error("cannot copy the template Wine prefix: " + copied.err);
}

bool Bootstrapper::windows() const
{
    return underWine();
}

// Makes a runtime that nothing on the system points to; installRuntime() adds the record under
// Wine. A name can be used once per object, because copy_file throws when its target exists.
fs::path Bootstrapper::addRuntime(const std::string& name, const std::string& banner,
                                  const std::string& releaseFile) const
{
    const fs::path home = temp_.path() / "runtimes" / name;
    fs::create_directories(home / "bin");
    for (const char* program :
         windows() ? std::vector<const char*>{"java.exe", "javaw.exe"} : std::vector<const char*>{"java"})
        fs::copy_file(fakeJava(), home / "bin" / program);
    writeFile(home / "bin" / "java-banner.txt", banner);
    if (!releaseFile.empty()) writeFile(home / "release", releaseFile);
    return home;
}

// On Linux the runtime goes into a folder set for the whole test run, outside the temporary one.
// Under Wine its files stay in the temporary folder and only a registry entry makes it known.
fs::path Bootstrapper::installRuntime(const std::string& name, const std::string& banner)
{
    if (!windows()) {
        const fs::path home = setting("KELVRA_E2E_JAVA_FOLDER") / fs::u8path(name);
        fs::create_directories(home / "bin");
        fs::copy_file(fakeJava(), home / "bin" / "java");
        writeFile(home / "bin" / "java-banner.txt", banner);
        installedRuntimes_.push_back(home);
        return home;
    }
    const fs::path home = addRuntime(name, banner);
    auto command = this->command("reg");
    // As a 32-bit installer of Eclipse Temurin records it: a path ending in a backslash.
    command.insert(command.end(), {"add", "HKLM\\SOFTWARE\\Eclipse Adoptium\\JDK\\" + name + "\\hotspot\\MSI", "/v",
                                   "Path", "/t", "REG_SZ", "/d", nativePath(home) + "\\", "/reg:32", "/f"});
    const auto result = runProgram(command, environment());
    if (result.status != 0) throw std::runtime_error("cannot record the runtime: " + result.err);
    // Being listed makes the destructor delete the registry key, and makes launchesNoted() look
    // into this home.
    installedRuntimes_.push_back(home);
    return home;
}

// Leaves out the log, its predecessor, the install id and the serial files, so that tests compare
// only what was installed. A missing folder gives an empty list.
std::vector<std::string> Bootstrapper::installedFiles() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(installDir_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        if (name != "bootstrapper.log" && name != "bootstrapper.log.1" && name != "install-id"
            && it->path().extension() != ".serial")
            names.push_back(name);
    }
    // Directories are read in no fixed order; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Creates the install folder first, as a test may call this before the program has ever run.
void Bootstrapper::setInstallId(const std::string& id) const
{
    fs::create_directories(installDir_);
    writeFile(installDir_ / "install-id", id);
}

void Bootstrapper::forgetSerials() const
{
    std::error_code error;
    for (fs::directory_iterator it(installDir_, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".serial") fs::remove(it->path());
}

// startedVersions() and endJarStart() rely on the same pattern, so a change here must be made
// there too: "1.4" gives "kelvralauncher_1.4.jar".
fs::path Bootstrapper::jar(const std::string& version) const
{
    return installDir_ / ("kelvralauncher_" + version + ".jar");
}

void Bootstrapper::installJar(const std::string& version, const std::string& content)
{
    fs::create_directories(installDir_);
    writeFile(jar(version), content);
}

// Changes only the runtime in bin_; those from addRuntime() and installRuntime() have a banner of
// their own.
void Bootstrapper::setJavaBanner(const std::string& banner)
{
    writeFile(bin_ / "java-banner.txt", banner);
}
void Bootstrapper::setJavaDelay(int seconds)
{
    writeFile(bin_ / "java-sleep", std::to_string(seconds));
}

void Bootstrapper::removeJava()
{
    // Tries the names of both platforms, as fs::remove takes a missing file for no error.
    for (const char* name : {"java", "java.exe", "javaw.exe"}) fs::remove(bin_ / name);
}

// Keeps the program's file name and replaces an earlier copy in the same folder.
fs::path Bootstrapper::copyProgram(const fs::path& folder) const
{
    fs::create_directories(folder);
    const fs::path copy = folder / program_.filename();
    fs::copy_file(program_, copy, fs::copy_options::overwrite_existing);
    return copy;
}

std::unique_ptr<RunningProgram> Bootstrapper::startSleeper(const fs::path& folder, const std::string& fileName) const
{
    // The fake runtime answers "-version" only after the delay in its folder.
    fs::create_directories(folder);
    const fs::path sleeper = folder / fileName;
    fs::copy_file(fakeJava(), sleeper, fs::copy_options::overwrite_existing);
    // Written before the start, so the process stays for about a minute unless it is ended sooner.
    writeFile(folder / "java-sleep", "60");
    auto argv = command(sleeper);
    argv.push_back("-version");
    return std::make_unique<RunningProgram>(argv, environment());
}

std::unique_ptr<RunningProgram> Bootstrapper::holdOpen(const fs::path& file) const
{
    const fs::path folder = temp_.path() / "holder";
    fs::create_directories(folder);
    const fs::path holder = folder / fakeJava().filename();
    fs::copy_file(fakeJava(), holder, fs::copy_options::overwrite_existing);
    auto argv = command(holder);
    argv.insert(argv.end(), {"--hold", nativePath(file)});
    auto running = std::make_unique<RunningProgram>(argv, environment());
    // Returns only once the holder has left its mark, or else the test could touch the file before
    // it is held. Without a mark after 30 seconds it throws.
    if (!test_support::waitUntil([&] { return fs::exists(folder / "held"); }, std::chrono::seconds(30)))
        throw std::runtime_error("the file was never held open: " + file.string());
    return running;
}

std::unique_ptr<RunningProgram> Bootstrapper::holdLikeAScanner(const fs::path& folder,
                                                               const std::vector<std::string>& names,
                                                               std::chrono::milliseconds hold,
                                                               std::chrono::milliseconds runFor, bool sharing) const
{
    const fs::path own = temp_.path() / "scanner";
    // Starts from an empty folder, so the ready mark of an earlier call cannot be taken for this
    // one's.
    fs::remove_all(own);
    fs::create_directories(own);
    const fs::path holder = own / "holder.exe";
    fs::copy_file(setting("KELVRA_E2E_HOLDER"), holder);
    auto argv = command(holder);
    if (!sharing) argv.push_back("--no-sharing");
    // Both times are passed as whole milliseconds, behind the folder and ahead of the file names;
    // the option, if given, comes before all of them.
    argv.insert(argv.end(), {nativePath(folder), std::to_string(hold.count()), std::to_string(runFor.count())});
    argv.insert(argv.end(), names.begin(), names.end());
    auto running = std::make_unique<RunningProgram>(argv, environment());
    if (!test_support::waitUntil([&] { return fs::exists(own / "holder-ready"); }, std::chrono::seconds(30)))
        throw std::runtime_error("the scanner never started");
    return running;
}

// Wine shows the root of the Linux file system as drive Z: by default, so "/tmp/a" becomes
// "Z:\tmp\a". The path is made absolute first, because the drive letter is put straight before it.
std::string Bootstrapper::nativePath(const fs::path& path) const
{
    if (!windows()) return path.string();
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The install folder as the program itself names it, for comparing with its messages. Under Wine,
// installDir_ is the same folder seen from Linux, where drive C: is the prefix's drive_c.
std::string Bootstrapper::installDirSeen() const
{
    if (!windows()) return installDir_.string();
    return "C:\\users\\" + user_ + "\\Kelvra_Launcher";
}

std::string Bootstrapper::jarSeen(const std::string& version) const
{
    return installDirSeen() + (windows() ? "\\" : "/") + "kelvralauncher_" + version + ".jar";
}

std::string Bootstrapper::seeLogLine() const
{
    return "See " + installDirSeen() + (windows() ? "\\" : "/") + "bootstrapper.log for details.";
}

// Takes the list by value, so the caller's own stays as it is, and adds the pointer to the log as
// the last line.
std::vector<std::string> Bootstrapper::errorLines(std::vector<std::string> errors) const
{
    errors.push_back(seeLogLine());
    return errors;
}

// Writes one value for the user and one for the machine, each replacing what was there. A proxy
// "p:80" appears in the data as its length and bytes, 04000000 703a3830.
void Bootstrapper::setProxySettings(const ProxySettings& settings) const
{
    const std::uint32_t manualProxy = 2;
    const std::string user =
        registryBlob({0x46, 1, settings.flags}, {settings.proxy, settings.bypass, settings.script});
    // An empty machineProxy writes 1 in place of 2; its text is still written, with length zero.
    const std::string machine = registryBlob({0x18, 0, settings.machineProxy.empty() ? 1 : manualProxy},
                                             {settings.machineProxy, settings.machineBypass});
    for (const auto& [root, name, value] :
         {std::tuple{"HKCU", "DefaultConnectionSettings", user}, std::tuple{"HKLM", "WinHttpSettings", machine}}) {
        auto command = this->command("reg");
        command.insert(command.end(),
                       {"add", root + std::string(CONNECTIONS_KEY), "/v", name, "/t", "REG_BINARY", "/d", value, "/f"});
        const auto result = runProgram(command, environment());
        if (result.status != 0) throw std::runtime_error(std::string("cannot write ") + name + ": " + result.err);
    }
}

std::string Bootstrapper::programFileName() const
{
    return program_.filename().string();
}

std::string Bootstrapper::publishedFileName() const
{
    return windows() ? "KelvraLauncher.exe" : "kelvra-launcher";
}

// Waits up to five seconds, as the opener may finish after the program that called it. An empty
// answer means that no address was noted in that time.
std::string Bootstrapper::browserAddress() const
{
    const fs::path log = bin_ / "browser.log";
    return test_support::waitUntil([&] { return fs::exists(log); }, std::chrono::seconds(5)) ? readFile(log) : "";
}

// Built anew on each call, so setEnvironment() acts on every program started after it but not on
// one that runs already.
std::vector<std::string> Bootstrapper::environment() const
{
    std::vector<std::string> env = {"HOME=" + home_.string(), "LANG=C.UTF-8", "USER=" + user_};
    if (!windows()) {
        // Only the fakes: a real runtime elsewhere on the machine stays out of sight.
        env.push_back("PATH=" + bin_.string());
    } else {
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("WINEPREFIX=" + prefix_.string());
        env.push_back("WINEDEBUG=-all");
        // Wine installs neither Mono nor Gecko, and makes no Linux menu
        // entries of the shortcuts that a setup program adds.
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
        // Puts the fakes on the search path that Windows programs see, as PATH does for a native
        // run. The PATH above only serves to find the Linux tools.
        env.push_back("WINEPATH=" + nativePath(bin_));
    }
    // The sanitizers' options of the test run (the asan preset's) reach the
    // programs under test, which are the ones built with sanitizers.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // Variables set by the test replace those above.
    for (const auto& [name, value] : extraEnvironment_) {
        // The "=" belongs to the comparison, so setting HOME leaves a variable such as HOMEPAGE
        // alone. When a test sets a name twice, the later value wins.
        const std::string prefix = name + "=";
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
                  env.end());
        env.push_back(prefix + value);
    }
    return env;
}

// Callers append their arguments to the result, so the executable must stay its last word. It may
// be a bare name such as "reg", which Wine then looks up itself.
std::vector<std::string> Bootstrapper::command(const fs::path& executable) const
{
    // Wine places the memory that every Windows process has at a fixed
    // address (the shared user data) after Linux has laid out the process.
    // Laid out at random, the place is now and then taken: Wine then ends
    // the process at once with status 1, having said why only on its error
    // channel, which the runs keep quiet ("failed to map the shared user
    // data"). With the layout fixed (setarch -R), it is always free.
    if (windows()) return {"setarch", "-R", "wine", executable.string()};
    return {executable.string()};
}

ProgramResult Bootstrapper::run() const
{
    return runWhole(command(program_));
}

ProgramResult Bootstrapper::run(const fs::path& copy, const fs::path& folder,
                                const std::vector<std::string>& arguments) const
{
    auto argv = command(copy);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runWhole(argv, folder.string());
}

// A launched runtime notes its start on its own, maybe after the program has ended. This waits for
// those notes, so that tests can read the launches without a race.
ProgramResult Bootstrapper::runWhole(const std::vector<std::string>& argv, const std::string& folder) const
{
    const std::string logBefore = logText();
    const std::size_t notedBefore = launchesNoted();
    const ProgramResult result = runProgram(argv, environment(), folder);
    const std::string logAfter = logText();
    // An unchanged log has no entries of this run. Its last run would be an earlier one, whose
    // launches must not be waited for again.
    if (logAfter == logBefore) return result;
    // The launches this run's log says it started: each is noted as it starts.
    const auto entries = lastRunOf(logAfter);
    const auto started = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.rfind("launch: started ", 0) == 0 || entry.rfind("first start: started ", 0) == 0;
    }));
    // With two launches noted before and one started now, it waits for three. After 15 seconds it
    // goes on without an error, and the test's own checks then meet the missing launch.
    test_support::waitUntil([&] { return launchesNoted() >= notedBefore + started; }, std::chrono::seconds(15));
    return result;
}

// Adds up the notes of every folder from which a fake may have run: bin_, the installed runtimes,
// and the runtimes made by the test or found in the install folder.
std::size_t Bootstrapper::launchesNoted() const
{
    std::vector<fs::path> folders = {bin_};
    for (const fs::path& home : installedRuntimes_) folders.push_back(home / "bin");
    for (const fs::path& runtimes : {temp_.path() / "runtimes", installDir_ / "runtimes"}) {
        std::error_code error;
        for (fs::directory_iterator it(runtimes, error), end; !error && it != end; it.increment(error))
            folders.push_back(it->path() / "bin");
    }
    // A runtime installed under Wine is found twice, in installedRuntimes_ and in the temporary
    // folder, and would be counted twice. Sorting comes first because std::unique only drops equal
    // neighbours.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::size_t noted = 0;
    // Expecting none makes launchesIn() return what the log holds now instead of waiting.
    for (const fs::path& folder : folders) noted += launchesIn(folder, 0).size();
    return noted;
}

ProgramResult Bootstrapper::runUnder(const std::vector<std::string>& wrapper) const
{
    auto argv = wrapper;
    const auto program = command(program_);
    argv.insert(argv.end(), program.begin(), program.end());
    return runWhole(argv);
}

// Does not go through command(): the loader is started directly, and no Wine is put before it.
ProgramResult Bootstrapper::runThroughLoader(const fs::path& loader, const fs::path& copy, const fs::path& folder) const
{
    return runWhole({loader.string(), copy.string()}, folder.string());
}

std::unique_ptr<RunningProgram> Bootstrapper::startThroughLoader(const fs::path& loader,
                                                                 const std::vector<std::string>& argv) const
{
    std::vector<std::string> command = {loader.string()};
    command.insert(command.end(), argv.begin(), argv.end());
    return std::make_unique<RunningProgram>(command, environment());
}

ProgramResult Bootstrapper::runInReadOnlyFolder(const fs::path& copy) const
{
    // Wine's server opens files for its programs: the prefix's server ends
    // first, so that the run starts one of its own inside the namespace. Later
    // runs would share that one, which ends a few seconds after its last
    // program, and a run could start as it ends: once it has ended, the
    // prefix gets a server that stays.
    if (windows()) WineServers::end(prefix_);
    // The shell gets the folder as $0 and the program's words as "$@". The read-only mount exists
    // only in the new mount namespace, so the folder stays writable for the tests. If mounting
    // fails, "&&" keeps the program from starting and the shell's status is returned.
    std::vector<std::string> argv = {
        "/usr/bin/unshare",         "--mount", "/bin/sh", "-c", "/bin/mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
        copy.parent_path().string()};
    const auto program = command(copy);
    argv.insert(argv.end(), program.begin(), program.end());
    const auto result = runWhole(argv);
    if (windows()) {
        WineServers::waitUntilEnded(prefix_);
        wineServers.keep(prefix_);
    }
    return result;
}

// For a program other than the one under test, so no launches are waited for. The list must not be
// empty: at(0) throws then.
ProgramResult Bootstrapper::runBeside(const std::vector<std::string>& argv) const
{
    auto command = this->command(argv.at(0));
    command.insert(command.end(), argv.begin() + 1, argv.end());
    return runProgram(command, environment());
}

// Under Wine a separate tool is given the program's path; natively the program is asked itself. A
// single line comes back without its line end, anything else as a whole, so that a failed
// comparison shows it.
std::string Bootstrapper::programVersion(const fs::path& program) const
{
    auto argv = windows() ? command(setting("KELVRA_E2E_VERSION_INFO")) : command(program);
    argv.push_back(windows() ? nativePath(program) : "--version");
    const auto result = runProgram(argv, environment());
    if (result.status != 0) throw std::runtime_error("no version of " + program.string() + ": " + result.err);
    const auto lines = linesOf(result.out);
    return lines.size() == 1 ? lines[0] : result.out;
}

void Bootstrapper::setEnvironment(const std::string& name, const std::string& value)
{
    extraEnvironment_.emplace_back(name, value);
}

// Runs the words through script, which gives them a terminal; "-e" passes on the program's exit
// status and /dev/null takes the recording.
std::vector<std::string> Bootstrapper::terminalCommand(bool fromShell) const
{
    std::vector<std::string> words = command(program_);
    if (fromShell && windows()) {
        words = command("cmd");
        words.insert(words.end(), {"/c", nativePath(program_)});
    } else if (fromShell) {
        words = {"/bin/sh", "-c", program_.string()};
    }
    std::string line;
    // script hands the line to a shell, so each word is quoted to keep spaces and backslashes. No
    // word may contain a single quote.
    for (const auto& word : words) line += "'" + word + "' ";
    return {"/usr/bin/script", "-qec", line, "/dev/null"};
}

ProgramResult Bootstrapper::runOnTerminal() const
{
    return runWhole(terminalCommand());
}

ProgramResult Bootstrapper::runOnTerminalFromShell() const
{
    return runWhole(terminalCommand(true));
}

std::unique_ptr<RunningProgram> Bootstrapper::startOnTerminal() const
{
    return std::make_unique<RunningProgram>(terminalCommand(), environment(), std::string(), StandardInput::Typed);
}

std::unique_ptr<RunningProgram> Bootstrapper::start(const fs::path& copy) const
{
    return std::make_unique<RunningProgram>(command(copy.empty() ? program_ : copy), environment());
}

// Sees only the runtime in bin_; launchesIn() reads that of another folder.
std::vector<std::vector<std::string>> Bootstrapper::launches(std::size_t expected) const
{
    return launchesIn(bin_, expected);
}

// The third field of a launch is the jar's path: one ending in "kelvralauncher_1.4.jar" gives
// "1.4", and a path of another form is returned whole. A launch with fewer fields throws.
std::vector<std::string> Bootstrapper::startedVersions(std::size_t expected) const
{
    std::vector<std::string> versions;
    const std::regex jar(".*kelvralauncher_(.*)\\.jar");
    for (const auto& launch : launches(expected)) {
        std::smatch match;
        const std::string path = launch.at(2);
        versions.push_back(std::regex_match(path, match, jar) ? match[1].str() : path);
    }
    return versions;
}

// Leaves a file named after the jar beside the fake in bin_: status 3, 2 seconds and the text
// "boom" give "3 2", then "boom" on the next line.
void Bootstrapper::endJarStart(const std::string& version, int status, int seconds, const std::string& errors) const
{
    writeFile(bin_ / ("kelvralauncher_" + version + ".jar.exit"),
              std::to_string(status) + " " + std::to_string(seconds) + "\n" + errors);
}

std::vector<std::string> Bootstrapper::launchFolders() const
{
    const fs::path log = bin_ / "launch-folders.log";
    return linesOf(fs::exists(log) ? readFile(log) : "");
}

// Waits until the folder's log has at least the expected number of launches, for 15 seconds at
// most, then returns what it read last. The result can thus be shorter than asked for, or longer.
std::vector<std::vector<std::string>> Bootstrapper::launchesIn(const fs::path& folder, std::size_t expected) const
{
    const fs::path log = folder / "launches.log";
    std::vector<std::vector<std::string>> result;
    test_support::waitUntil(
        [&] {
            // Each try reads the whole log again, so what the last one gathered must go first.
            result.clear();
            // Only whole lines: the fake may be writing the last one right now.
            std::string text = fs::exists(log) ? readFile(log) : "";
            // Cuts behind the last line end: "a\nb" becomes "a\n". With no line end at all, npos +
            // 1 is 0 and everything goes.
            text.erase(text.find_last_of('\n') + 1);
            for (const auto& line : linesOf(text)) result.push_back(splitTabs(line));
            return result.size() >= expected;
        },
        std::chrono::seconds(15));
    return result;
}

std::string Bootstrapper::loggedLaunch() const
{
    return logged("launch");
}

// Empty when there is no log yet, which runWhole() needs for its comparison before a first run.
std::string Bootstrapper::logText() const
{
    const fs::path log = installDir_ / "bootstrapper.log";
    std::error_code error;
    return fs::is_regular_file(log, error) ? readFile(log) : "";
}

// Insists on a last entry that begins with "end: ", so logged(), loggedAll() and loggedStages()
// throw while the program still runs or when it broke off. The message carries the whole log.
std::vector<std::string> Bootstrapper::lastRunEntries() const
{
    const std::string text = logText();
    const auto entries = lastRunOf(text);
    if (entries.empty() || entries.back().rfind("end: ", 0) != 0)
        throw std::runtime_error("the run's log holds no run that ended: " + text);
    return entries;
}

// Gives the first entry of the stage in the last run; an empty answer means there is none, or one
// without a text.
std::string Bootstrapper::logged(const std::string& stage) const
{
    const std::string start = stage + ": ";
    for (const std::string& entry : lastRunEntries())
        if (entry.rfind(start, 0) == 0) return entry.substr(start.size());
    return "";
}

std::vector<std::string> Bootstrapper::loggedAll(const std::string& stage) const
{
    const std::string start = stage + ": ";
    std::vector<std::string> texts;
    for (const std::string& entry : lastRunEntries())
        if (entry.rfind(start, 0) == 0) texts.push_back(entry.substr(start.size()));
    return texts;
}

std::vector<std::string> Bootstrapper::loggedStages() const
{
    std::vector<std::string> stages;
    // Keeps what stands before the first ": ", so "launch: started x" gives "launch". An entry
    // without it is kept whole.
    for (const std::string& entry : lastRunEntries()) stages.push_back(entry.substr(0, entry.find(": ")));
    return stages;
}

// Looks at the run's first launch entry only; a launch that is logged with other words, or not at
// all, gives false.
bool Bootstrapper::launchLogged() const
{
    return loggedLaunch().rfind("started ", 0) == 0;
}
