/*
 * Decides from the number of processes on the console and the state of standard input and output
 * whether the window belongs to this run alone, and lets it go or holds it open accordingly.
 * letWindowGo leaves a flag that waitBeforeClosing reads at the end.
 */
#include "app/close_prompt.h"

#include "app/console.h"
#include "app/messages.h"
#include "platform/console_processes.h"
#include "platform/terminal.h"

#include <iostream>
#include <string>

namespace {

bool windowLetGo = false;

bool ownsThisWindow()
{
    return ownsWindow(processesOnConsole(), standardInputIsTerminal(), standardOutputIsTerminal());
}

} // namespace

bool ownsWindow(unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole)
{
    return processesOnConsole == 1 && inputIsConsole && outputIsConsole;
}

bool waitsBeforeClosing(int status, unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole)
{
    return status != 0 && ownsWindow(processesOnConsole, inputIsConsole, outputIsConsole);
}

void letWindowGo()
{
    if (!ownsThisWindow()) return;
    releaseConsole();
    windowLetGo = true;
}

void waitBeforeClosing(int status)
{
    // The new console has to be open before the ownership test below, which then looks at that
    // one. Status 0 returns first, so no window appears.
    if (windowLetGo) {
        if (status == 0 || !openConsole()) return;
        printAgain();
    }
    if (!waitsBeforeClosing(status, processesOnConsole(), standardInputIsTerminal(), standardOutputIsTerminal()))
        return;
    printLine(message::PRESS_ENTER);
    // Closing the window ends the process; a console that goes away ends the read.
    std::string line;
    std::getline(std::cin, line);
}
