#include "platform/watched_run.h"

#include "platform/windows/command_line.h"
#include "platform/windows/handle.h"
#include "platform/windows/job.h"
#include "platform/windows/process_window.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A handle the started process inherits: the file, made anew (what was at
// its name goes first, a reparse point itself and not what it leads to); or
// the null device when no file is given.
UniqueHandle openStream(const std::filesystem::path& file, DWORD access, SECURITY_ATTRIBUTES* inheritable)
{
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (file.empty()) return UniqueHandle(CreateFileW(L"NUL", access, sharing, inheritable, OPEN_EXISTING, 0, nullptr));
    DeleteFileW(file.c_str());
    return UniqueHandle(CreateFileW(file.c_str(), access, sharing, inheritable, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// What is in the pipe now, up to the limit, without waiting for more.
std::string readAvailable(HANDLE reader)
{
    std::string output;
    DWORD available = 0;
    if (!PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr)) return output;
    output.resize(std::min<std::size_t>(available, KEPT_OUTPUT_LIMIT));
    DWORD read = 0;
    if (output.empty() || !ReadFile(reader, output.data(), static_cast<DWORD>(output.size()), &read, nullptr)) read = 0;
    output.resize(read);
    return output;
}

// The list of the only handles a started process inherits.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandles()
    {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    // Null when the list could not be made.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// How often a window of the program is looked for.
constexpr std::chrono::milliseconds WINDOW_POLL{100};

// Waits up to the limit for the process to end, looking for a window of it
// meanwhile when the setup asks (and telling of the first one); whether it
// ended.
bool waitForEnd(HANDLE process, DWORD processId, const WatchSetup& setup, WatchedRun& run)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + setup.limit;
    for (;;) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()),
                                   std::chrono::milliseconds(0));
        const bool looking = setup.shown && !run.shown && left > WINDOW_POLL;
        const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>((looking ? WINDOW_POLL : left).count()));
        if (waited != WAIT_TIMEOUT) return waited == WAIT_OBJECT_0;
        if (!looking) return false;
        if (windowShown(processId)) {
            run.shown = true;
            setup.shown();
        }
    }
}

} // namespace

WatchedRun runWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const WatchSetup& setup)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const UniqueHandle input = openStream({}, GENERIC_READ, &inheritable);
    const UniqueHandle errors = openStream(setup.errors, GENERIC_WRITE, &inheritable);
    UniqueHandle reader;
    UniqueHandle output;
    if (setup.keepOutput) {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return {};
        reader = UniqueHandle(readEnd);
        output = UniqueHandle(writeEnd);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    } else {
        output = openStream({}, GENERIC_WRITE, &inheritable);
    }
    if (!input || !output || !errors) return {};
    // These three only: never this program's own standard streams, whose
    // readers would otherwise wait for the started program's end.
    const InheritedHandles inherited({input.get(), output.get(), errors.get()});
    if (!inherited.get()) return {};

    // The application name is the program's full path: nothing is searched for.
    std::wstring commandLine = quoteArgument(program.wstring());
    for (const std::string& arg : args) commandLine += L" " + quoteArgument(toWide(arg));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = inherited.get();
    // One to be ended at the limit starts suspended, into a job of its own.
    const DWORD flags =
        EXTENDED_STARTUPINFO_PRESENT
        | (setup.detached ? DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP : CREATE_NO_WINDOW | CREATE_SUSPENDED);
    std::optional<ProcessJob> job;
    if (!setup.detached) job.emplace();
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        setup.folder.empty() ? nullptr : setup.folder.c_str(), &startup.StartupInfo, &started))
        return {};
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    output.reset(); // the program holds its own copy
    if (job) job->start(started);

    WatchedRun run{true, std::nullopt, false, ""};
    const bool ended = waitForEnd(process.get(), started.dwProcessId, setup, run);
    DWORD status = 0;
    if (ended && GetExitCodeProcess(process.get(), &status))
        run.status = static_cast<int>(status);
    else if (job) {
        job->end();
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    if (reader) run.output = readAvailable(reader.get());
    return run;
}
