// Bounded reads of the small text files the program and the programs it
// starts write: records and captured output. A file that cannot be read,
// or whose name is a link, reads as "".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// The file's first bytes, at most limit of them.
std::string readFileStart(const std::filesystem::path& file, std::size_t limit);

// The last lines of a file, at most lines of its last bytes (a line cut by
// that start is left out when a line end follows).
std::string lastLines(const std::filesystem::path& file, std::size_t lines, std::size_t bytes);
