#include "platform/console_processes.h"

#include <windows.h>

#include <cstdio>

unsigned long processesOnConsole()
{
    // The count comes back whole even when the identifiers do not fit.
    DWORD processes[1];
    return GetConsoleProcessList(processes, 1);
}

void releaseConsole()
{
    // The C runtime's streams leave the console's handles for the null
    // device while those are still open, so that no handle of theirs dies
    // with the console or comes back as a new console's.
    std::freopen("NUL", "r", stdin);
    std::freopen("NUL", "w", stdout);
    std::freopen("NUL", "w", stderr);
    // Wine's FreeConsole also closes the standard handles, which are now the
    // runtime's null device: it is given none to close.
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    FreeConsole();
}

bool openConsole()
{
    // The runtime's streams go over to the new console, which they can read
    // the mode of ("r+"): so a standard stream there counts as a console.
    return AllocConsole() && std::freopen("CONIN$", "r", stdin) && std::freopen("CONOUT$", "r+", stdout)
           && std::freopen("CONOUT$", "r+", stderr);
}
