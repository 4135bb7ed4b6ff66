#include "platform/command.h"

#include "platform/windows/command_line.h"
#include "platform/windows/handle.h"
#include "platform/windows/job.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace {

// How often the pipe is looked at while the program runs.
constexpr DWORD POLL_MS = 10;

// Appends what the pipe holds now, without waiting for more; false once its
// writing ends are all closed.
bool readAvailable(HANDLE reader, std::string& output)
{
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        DWORD read = 0;
        if (!ReadFile(reader, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr)) return false;
        if (output.size() < OUTPUT_LIMIT)
            output.append(buffer, std::min<std::size_t>(read, OUTPUT_LIMIT - output.size()));
    }
}

// Reads the program's output until it ends or the time is up; whether it ended.
bool readUntilEnd(HANDLE process, HANDLE reader, std::chrono::milliseconds limit, std::string& output)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
        readAvailable(reader, output);
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, POLL_MS));
        if (WaitForSingleObject(process, wait) == WAIT_OBJECT_0) {
            readAvailable(reader, output); // what it wrote just before it ended
            return true;
        }
        if (now >= deadline) return false;
    }
}

} // namespace

CommandOutput captureOutput(const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit)
{
    const std::runtime_error failed("Command execution failed");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) throw failed;
    const UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const UniqueHandle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

    std::wstring commandLine = quoteArgument(program.wstring());
    for (const std::string& arg : args) commandLine += L" " + quoteArgument(toWide(arg));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // Started suspended, into a job of its own, to be ended with all it starts.
    const ProcessJob job;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &started))
        throw failed;
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    writer.reset(); // the pipe ends when the program's copy of it closes
    job.start(started);

    CommandOutput result;
    result.ended = readUntilEnd(process.get(), readEnd, limit, result.output);
    job.end(); // the program, if it runs on, and what it started
    if (!result.ended) TerminateProcess(process.get(), 1);
    return result;
}
