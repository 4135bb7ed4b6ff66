/*
 * Ends the other processes that run under this program's file name. It walks a snapshot of the
 * system's processes and compares names without their folders, leaving out its own id.
 */
#include "platform/reaper.h"

#include "platform/windows/handle.h"
#include "platform/windows/own_executable.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace {

std::wstring lastPathComponent(const std::wstring& path)
{
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

void terminateProcess(DWORD processId)
{
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    // A process that cannot be opened is passed over. TerminateProcess does not wait, so the
    // process may still be ending on return.
    if (process) TerminateProcess(process.get(), 0);
}

} // namespace

bool terminateOtherInstances()
{
    const DWORD ownId = GetCurrentProcessId();
    const std::wstring ownName = lastPathComponent(ownExecutablePath());
    if (ownName.empty()) return true; // nothing to compare other processes with

    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;

    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found; found = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID != ownId && lastPathComponent(entry.szExeFile) == ownName)
            terminateProcess(entry.th32ProcessID);
    }
    // True means the processes could be listed, not that each one was ended.
    return true;
}
