#include "platform/terminal.h"

#include <windows.h>

namespace {

bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

} // namespace

bool standardInputIsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

bool standardOutputIsTerminal()
{
    return isConsole(STD_OUTPUT_HANDLE);
}
