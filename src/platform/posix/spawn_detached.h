// Starts a program, given by its full path, as a process of its own session,
// with standard streams on /dev/null, and does not wait for it; in the given
// working folder, or in this process's own when none is given.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// True when the program was started (a program that cannot be run gives false).
bool spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder = {});
