#include "app/close_prompt.h"

#include "app/console.h"
#include "app/messages.h"
#include "platform/console_processes.h"
#include "platform/terminal.h"

#include <iostream>
#include <string>

bool waitsBeforeClosing(int status, unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole)
{
    return status != 0 && processesOnConsole == 1 && inputIsConsole && outputIsConsole;
}

void waitBeforeClosing(int status)
{
    if (!waitsBeforeClosing(status, processesOnConsole(), standardInputIsTerminal(), standardOutputIsTerminal()))
        return;
    printLine(message::PRESS_ENTER);
    // Closing the window ends the process; a console that goes away ends the read.
    std::string line;
    std::getline(std::cin, line);
}
