/*
 * Answers 0 on each call, without asking the system.
 */
#include "platform/console.h"

unsigned long processesOnConsole()
{
    return 0;
}
