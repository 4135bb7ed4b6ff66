// The windows of a process as a person sees them: whether a visible
// top-level window belongs to the process, or to a process it started (or
// one of theirs), as far as the system's list of processes tells.
#pragma once

#include <windows.h>

bool windowShown(DWORD processId);
