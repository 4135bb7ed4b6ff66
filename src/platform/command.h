// Runs a program, given by its full path, without a command interpreter and
// collects what it writes to standard output and standard error, joined in
// one stream (at most OUTPUT_LIMIT bytes are kept; the rest is read and
// dropped). Waits for the program to end. Throws std::runtime_error("Command
// execution failed") when it cannot be started.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

constexpr std::size_t OUTPUT_LIMIT = 64 * 1024;

std::string captureOutput(const std::filesystem::path& program, const std::vector<std::string>& args);
