// Keeps a failed run's lines readable in a console window made for this
// program alone (a double click): the window waits for Enter before it goes.
#pragma once

// Whether the window waits: the run failed, no other process shares the
// console, and standard input and output are that console.
bool waitsBeforeClosing(int status, unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole);

// Prints "Press Enter to close this window." and waits for Enter, or for the
// console to close, when this program's window waits.
void waitBeforeClosing(int status);
