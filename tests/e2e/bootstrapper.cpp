#include "e2e/bootstrapper.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

namespace {

std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

fs::path program(ReleaseKeys keys)
{
    return setting(keys == ReleaseKeys::Test ? "KELVRA_E2E_SIGNED_PROGRAM" : "KELVRA_E2E_PROGRAM");
}
const fs::path& fakeJava() { static const fs::path path = setting("KELVRA_E2E_FAKE_JAVA"); return path; }
bool underWine() { return program(ReleaseKeys::None).extension() == ".exe"; }

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

} // namespace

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

Bootstrapper::Bootstrapper(const std::string& userName, ReleaseKeys keys)
    : program_(program(keys)), user_(userName), bin_(temp_.path() / "bin"), home_(temp_.path() / fs::u8path(userName))
{
    fs::create_directories(bin_);
    fs::create_directories(home_);
    for (const char* name : windows() ? std::vector<const char*>{"java.exe", "javaw.exe"} : std::vector<const char*>{"java"})
        fs::copy_file(fakeJava(), bin_ / name);

    if (!windows()) {
        // Written under another name and renamed, so the log appears whole.
        writeFile(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/browser.log.new\"\n"
                                     "/bin/mv \"${0%/*}/browser.log.new\" \"${0%/*}/browser.log\"\n");
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        installDir_ = home_ / ".local/share/Kelvra_Launcher";
        return;
    }
    const fs::path defaultPrefix = setting("KELVRA_E2E_WINEPREFIX");
    prefix_ = userName == "kelvra" ? defaultPrefix : fs::u8path(defaultPrefix.u8string() + "-" + userName);
    const fs::path trusted = prefix_ / "kelvra-ca-trusted";
    if (!fs::exists(trusted)) {
        auto command = this->command(setting("KELVRA_E2E_TRUST_CA"));
        command.push_back(nativePath(setting("KELVRA_E2E_CA_FILE")));
        const auto result = runProgram(command, environment());
        if (result.status != 0) throw std::runtime_error("cannot trust the test authority: " + result.err);
        writeFile(trusted, "");
    }
    installDir_ = prefix_ / "drive_c/users" / fs::u8path(userName) / "Kelvra_Launcher";
    fs::remove_all(installDir_);
}

bool Bootstrapper::windows() const { return underWine(); }

fs::path Bootstrapper::jar(const std::string& version) const
{
    return installDir_ / ("kelvralauncher_" + version + ".jar");
}

void Bootstrapper::installJar(const std::string& version, const std::string& content)
{
    fs::create_directories(installDir_);
    writeFile(jar(version), content);
}

void Bootstrapper::setJavaBanner(const std::string& banner) { writeFile(bin_ / "java-banner.txt", banner); }
void Bootstrapper::setJavaDelay(int seconds) { writeFile(bin_ / "java-sleep", std::to_string(seconds)); }

void Bootstrapper::removeJava()
{
    for (const char* name : {"java", "java.exe", "javaw.exe"}) fs::remove(bin_ / name);
}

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(folder / "held") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(folder / "held")) throw std::runtime_error("the file was never held open: " + file.string());
    return running;
}

std::string Bootstrapper::nativePath(const fs::path& path) const
{
    if (!windows()) return path.string();
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

std::string Bootstrapper::installDirSeen() const
{
    if (!windows()) return installDir_.string();
    return "C:\\users\\" + user_ + "\\Kelvra_Launcher";
}

std::string Bootstrapper::jarSeen(const std::string& version) const
{
    return installDirSeen() + (windows() ? "\\" : "/") + "kelvralauncher_" + version + ".jar";
}

std::string Bootstrapper::programFileName() const { return program_.filename().string(); }

std::string Bootstrapper::browserAddress() const
{
    const fs::path log = bin_ / "browser.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(log) ? readFile(log) : "";
}

std::vector<std::string> Bootstrapper::environment() const
{
    std::vector<std::string> env = {"HOME=" + home_.string(), "LANG=C.UTF-8", "USER=" + user_};
    if (!windows()) {
        // Only the fakes: a real runtime elsewhere on the machine stays out of sight.
        env.push_back("PATH=" + bin_.string());
        return env;
    }
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("WINEPREFIX=" + prefix_.string());
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    env.push_back("WINEPATH=" + nativePath(bin_));
    return env;
}

std::vector<std::string> Bootstrapper::command(const fs::path& executable) const
{
    if (windows()) return {"wine", executable.string()};
    return {executable.string()};
}

ProgramResult Bootstrapper::run() const
{
    return runProgram(command(program_), environment());
}

ProgramResult Bootstrapper::runOnTerminal() const
{
    std::string line;
    for (const auto& word : command(program_)) line += "'" + word + "' ";
    return runProgram({"/usr/bin/script", "-qec", line, "/dev/null"}, environment());
}

std::unique_ptr<RunningProgram> Bootstrapper::start(const fs::path& copy) const
{
    return std::make_unique<RunningProgram>(command(copy.empty() ? program_ : copy), environment());
}

std::vector<std::vector<std::string>> Bootstrapper::launches(std::size_t expected) const
{
    const fs::path log = bin_ / "launches.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::vector<std::vector<std::string>> result;
    while (true) {
        result.clear();
        // Only whole lines: the fake may be writing the last one right now.
        std::string text = fs::exists(log) ? readFile(log) : "";
        text.erase(text.find_last_of('\n') + 1);
        for (const auto& line : linesOf(text)) result.push_back(splitTabs(line));
        if (result.size() >= expected || std::chrono::steady_clock::now() > deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
