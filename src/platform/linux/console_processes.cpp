/*
 * Console handling that does nothing: no processes counted, none released or opened.
 */
#include "platform/console_processes.h"

unsigned long processesOnConsole()
{
    return 0;
}

void releaseConsole() {}

bool openConsole()
{
    return false;
}
