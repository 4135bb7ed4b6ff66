// Finds a program in the folders of the search path (PATH), in their order.
// Only absolute folders count: the current folder and the program's own
// folder are searched only when PATH names them by their full path.
#pragma once

#include <filesystem>
#include <string>

// The program's full path, or an empty path when no folder holds it.
std::filesystem::path findOnSearchPath(const std::string& fileName);
