// Keeps a failed run's lines readable in a console window made for this
// program alone (a double click): the window waits for Enter before it goes.
// While the launcher runs, such a window is let go; a run that fails after
// that opens a new one, with the run's lines, to wait in.
#pragma once

// Whether the window is the program's own: no other process shares the
// console, and standard input and output are that console.
bool ownsWindow(unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole);

// Whether the window waits: the run failed, and the window is the program's own.
bool waitsBeforeClosing(int status, unsigned long processesOnConsole, bool inputIsConsole, bool outputIsConsole);

// Lets the program's own window go, once the launcher runs: the person sees
// the launcher, not a console behind it. A shared console stays.
void letWindowGo();

// Prints "Press Enter to close this window." and waits for Enter, or for the
// console to close, when this program's window waits. A failed run whose
// window was let go first gets a new one, showing the run's lines again; a
// run that did not fail gets none.
void waitBeforeClosing(int status);
