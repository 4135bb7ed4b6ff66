// The console of a Windows program: a program started by a double click is
// alone on a console made for it, one started from a shell shares the shell's.
#pragma once

// The number of processes attached to this program's console, itself
// included; 0 without one. Always 0 on Linux: a terminal is never the
// program's own to hold open.
unsigned long processesOnConsole();
