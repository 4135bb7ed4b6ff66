// Starts a program, given by its full path, with no blocked signals and every
// signal's action back to default, and does not wait for it: in the given
// working folder, or in this process's own when none is given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct SpawnSetup {
    std::filesystem::path folder; // its working folder; this process's own when empty
    int output = -1;              // its standard output: this descriptor; /dev/null when negative
    std::filesystem::path errors; // its standard error's file, made anew (see watched_run.h); /dev/null when empty
    bool ownSession = true;       // a process of its own session; else of its own process group
};

// The started process; nothing when it could not be started.
std::optional<pid_t> spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const SpawnSetup& setup);

// A process of its own session with standard streams on /dev/null. True
// when the program was started (a program that cannot be run gives false).
bool spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder = {});
