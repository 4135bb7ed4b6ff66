#include "platform/console_processes.h"

unsigned long processesOnConsole()
{
    return 0;
}
