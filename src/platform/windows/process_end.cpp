/*
 * Gives this process's id and waits, up to a limit, for another process to end.
 */
#include "platform/process_end.h"

#include "platform/windows/handle.h"

#include <windows.h>

unsigned long ownProcessId()
{
    return GetCurrentProcessId();
}

bool waitForProcessEnd(unsigned long processId, std::chrono::milliseconds limit)
{
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // An id without a process counts as ended; other failures, such as denied access, give false
    // at once.
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    return WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}
