// A stand-in for java/javaw, driven by files in its own folder. Each call is
// noted as a line of its file name and arguments, tab-separated: in
// probes.log for -version, in launches.log otherwise (after a line of its
// working folder in launch-folders.log). With -version it then waits
// java-sleep seconds (when that file existed before the call was noted) and
// prints java-banner.txt (or a Java 21 banner) to standard error; with the
// file java-leaves-child it first starts a copy of itself, --linger, that
// keeps its standard streams open for an hour. While it waits, and while a
// copy lingers, it adds a byte to the file heartbeat every tenth of a second,
// so that a test sees whether it still runs. A launch of
// a jar with a file <jar's name>.exit in the fake's folder then behaves as
// that file says: its first line "STATUS SECONDS" (it ends with STATUS after
// SECONDS, or as soon as the file <jar's name>.end is in its folder), the
// rest written to standard error at once. On Windows, "STATUS SECONDS window
// AFTER" also shows a window, the launcher's, AFTER seconds from its start
// or as soon as the file <jar's name>.show is there, and then writes the
// file <jar's name>.window; a negative AFTER never shows one. With --hold FILE it
// only keeps that file open for a minute. Alone, --version prints the
// variable KELVRA_FAKE_VERSION and a line end; without it, it says so on
// standard error and ends with status 1 (as a program's own update).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace {

std::string toUtf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

fs::path ownFile()
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer);
}

// Starts a copy of this program with --linger that shares its standard streams.
void startLingeringCopy(const fs::path& self)
{
    std::wstring commandLine = L"\"" + self.wstring() + L"\" --linger";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

// The launcher's window: a visible top-level window, drawn until the program
// ends.
class LauncherWindow {
public:
    LauncherWindow()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KelvraStandIn";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"Kelvra Launcher", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }
    ~LauncherWindow() { DestroyWindow(window_); }
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    bool visible() const { return window_ && IsWindowVisible(window_); }

    // Answers what the window was sent.
    static void answer()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }

private:
    HWND window_ = nullptr;
};

std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) {
        result.push_back(toUtf8(words.get()[i]));
    }
    return result;
}

} // namespace
#else
#include <spawn.h>

extern char** environ;

namespace {

fs::path ownFile()
{
    return fs::read_symlink("/proc/self/exe");
}

// Starts a copy of this program with --linger that shares its standard streams.
void startLingeringCopy(const fs::path& self)
{
    const std::string program = self.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--linger"), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
}

std::vector<std::string> arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Linux has no window of the launcher to show.
class LauncherWindow {
public:
    bool visible() const { return false; }
    static void answer() {}
};

} // namespace
#endif

namespace {

const char* const defaultBanner = "openjdk version \"21.0.2\" 2024-01-16\n"
                                  "OpenJDK Runtime Environment (build 21.0.2+13)\n"
                                  "OpenJDK 64-Bit Server VM (build 21.0.2+13, mixed mode, sharing)\n";

bool readFile(const fs::path& file, std::string& content)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Sleeps, adding a byte to the file heartbeat every tenth of a second.
void sleepBeating(const fs::path& folder, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::ofstream(folder / "heartbeat", std::ios::binary | std::ios::app) << '.';
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The seconds to wait before answering "-version": java-sleep's, or none.
double delayOf(const fs::path& folder)
{
    std::string text;
    return readFile(folder / "java-sleep", text) ? std::stod(text) : 0;
}

void answerVersion(const fs::path& self, double delay)
{
    const fs::path folder = self.parent_path();
    if (fs::exists(folder / "java-leaves-child")) startLingeringCopy(self);
    sleepBeating(folder, delay);
    std::string text;
    if (!readFile(folder / "java-banner.txt", text)) {
        text = defaultBanner;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void recordCall(const fs::path& self, const std::vector<std::string>& args, const char* logName)
{
    std::string line = self.filename().u8string();
    for (const std::string& arg : args) {
        line += '\t' + arg;
    }
    std::ofstream log(self.parent_path() / logName, std::ios::binary | std::ios::app);
    log << line << '\n';
}

// Keeps the file open for a minute, as a running launcher keeps its jar, and
// says so with the file "held" in its own folder once it is open.
void holdOpen(const fs::path& folder, const fs::path& file)
{
    std::ifstream held(file, std::ios::binary);
    if (!held) {
        return;
    }
    std::ofstream(folder / "held.new").close();
    fs::rename(folder / "held.new", folder / "held");
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Runs the launch until it ends: after delay seconds, or once the file end
// is there. With a window, shows it after showAfter seconds (when not
// negative) or once the file show is there, and then writes the file shown.
void runLaunch(double delay, const fs::path& end, double showAfter, const fs::path& show, const fs::path& shown)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::unique_ptr<LauncherWindow> window;
    const bool windowed = showAfter >= 0;
    while (since() < delay && !fs::exists(end)) {
        if (windowed && !window && (since() >= showAfter || fs::exists(show))) {
            window = std::make_unique<LauncherWindow>();
            if (window->visible()) {
                std::ofstream(shown.string() + ".new").close();
                fs::rename(shown.string() + ".new", shown);
            }
        }
        LauncherWindow::answer();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A launch as the file beside the fake for the jar says, if there is one.
int endLaunch(const fs::path& folder, const std::vector<std::string>& args)
{
    const auto jarAt = std::find(args.begin(), args.end(), "-jar");
    std::string text;
    const std::string jar =
        jarAt == args.end() || jarAt + 1 == args.end() ? std::string() : fs::u8path(*(jarAt + 1)).filename().u8string();
    if (jar.empty() || !readFile(folder / (jar + ".exit"), text)) {
        return 0;
    }
    const auto lineEnd = text.find('\n');
    std::istringstream how(text.substr(0, lineEnd));
    int status = 0;
    double delay = 0;
    std::string word;
    double showAfter = -1;
    how >> status >> delay >> word >> showAfter;
    const std::string errors = lineEnd == std::string::npos ? "" : text.substr(lineEnd + 1);
    std::fwrite(errors.data(), 1, errors.size(), stderr);
    std::fflush(stderr);
    runLaunch(delay, folder / (jar + ".end"), word == "window" ? showAfter : -1, folder / (jar + ".show"),
              folder / (jar + ".window"));
    return status;
}

int answerOwnVersion()
{
    const char* version = std::getenv("KELVRA_FAKE_VERSION");
    if (!version) {
        std::fputs("no KELVRA_FAKE_VERSION\n", stderr);
        return 1;
    }
    std::printf("%s\n", version);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path self = ownFile();
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.size() == 2 && args[0] == "--hold") {
        holdOpen(self.parent_path(), fs::u8path(args[1]));
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        return answerOwnVersion();
    }
    if (args.size() == 1 && args[0] == "--linger") {
        sleepBeating(self.parent_path(), 3600);
        return 0;
    }
    for (const std::string& arg : args) {
        if (arg == "-version") {
            // The delay is read before the call is noted: a test that waits
            // for the note may then change the delay of the calls after it.
            const double delay = delayOf(self.parent_path());
            recordCall(self, args, "probes.log");
            answerVersion(self, delay);
            return 0;
        }
    }
    // A test may remove the working folder at once: then the line is empty.
    std::error_code gone;
    std::ofstream(self.parent_path() / "launch-folders.log", std::ios::binary | std::ios::app)
        << fs::current_path(gone).u8string() << '\n';
    recordCall(self, args, "launches.log");
    return endLaunch(self.parent_path(), args);
}
