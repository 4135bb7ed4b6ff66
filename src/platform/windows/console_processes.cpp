#include "platform/console_processes.h"

#include <windows.h>

unsigned long processesOnConsole()
{
    // The count comes back whole even when the identifiers do not fit.
    DWORD processes[1];
    return GetConsoleProcessList(processes, 1);
}
