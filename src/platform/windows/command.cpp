#include "platform/command.h"

#include "platform/windows/command_line.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

std::string captureOutput(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    const std::runtime_error failed("Command execution failed");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) throw failed;
    const UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));

    std::wstring commandLine = quoteArgument(program.wstring());
    for (const std::string& arg : args) commandLine += L" " + quoteArgument(toWide(arg));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started))
        throw failed;
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    writer.reset(); // the pipe ends when the program's copy of it closes

    std::string output;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
        if (output.size() < OUTPUT_LIMIT) output.append(buffer, std::min<std::size_t>(read, OUTPUT_LIMIT - output.size()));
    WaitForSingleObject(process.get(), INFINITE);
    return output;
}
