// Ends every other running process whose executable has this program's file
// name. False when the process list could not be read.
#pragma once

#include <chrono>

bool terminateOtherInstances();

// This process's id, as the system numbers processes.
unsigned long ownProcessId();

// Waits up to limit for the process with this id to end: true once it has
// ended, or when no process has the id.
bool waitForProcessEnd(unsigned long processId, std::chrono::milliseconds limit);
