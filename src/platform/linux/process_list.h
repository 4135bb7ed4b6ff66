// The processes that /proc lists (those of this process's PID namespace and
// of the namespaces inside it), and the parent of one, as /proc tells them
// at the moment they are read.
#pragma once

#include <optional>
#include <vector>

#include <sys/types.h>

// The ids of the processes listed now, this one among them: empty only when
// /proc cannot be read.
std::vector<pid_t> listedProcesses();

// The id of the process's parent; nothing when the process is gone.
std::optional<pid_t> parentOf(pid_t process);
