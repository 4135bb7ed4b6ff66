// This process's id, and the end of another process: a run that waits for
// another copy of the program, told its id, waits for that copy to end.
#pragma once

#include <chrono>

// This process's id, as the system numbers processes.
unsigned long ownProcessId();

// Waits up to limit for the process with this id to end: true once it has
// ended, or when no process has the id.
bool waitForProcessEnd(unsigned long processId, std::chrono::milliseconds limit);
