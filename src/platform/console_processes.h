// The console of a Windows program: a program started by a double click is
// alone on a console made for it, one started from a shell shares the shell's.
#pragma once

// The number of processes attached to this program's console, itself
// included; 0 without one. Always 0 on Linux: a terminal is never the
// program's own to hold open.
unsigned long processesOnConsole();

// Lets this program's console go (Windows: FreeConsole): a window that no
// other process shares closes, and the standard streams go to the null
// device, where what the program writes from then on is dropped. Linux:
// nothing happens.
void releaseConsole();

// Gives this program a new console of its own, a window (Windows:
// AllocConsole), with its standard input, output and error on it: true when
// one was made. Linux: false, nothing is made.
bool openConsole();
