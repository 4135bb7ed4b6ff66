// Runs a program, given by its full path, without a command interpreter and
// collects what it writes to standard output and standard error, joined in
// one stream (at most OUTPUT_LIMIT bytes are kept; the rest is read and
// dropped). Waits for the program to end, up to a limit: a program that has
// not ended by then is ended, together with every process it started (POSIX:
// its process group, and on Linux the processes that left the group for a
// session or group of their own, which this process takes in as a child
// subreaper while the program runs; Windows: its job object), and so are
// those it started that still run when it ends, even if they hold its output
// open. On Linux a process orphaned below this one while the program runs is
// taken for one it started and ended too, so no other child of this process
// may leave processes behind meanwhile. Throws std::runtime_error("Command execution failed") when it cannot be
// started.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

constexpr std::size_t OUTPUT_LIMIT = 64 * 1024;

struct CommandOutput {
    std::string output;
    bool ended = false; // it ended within the limit
};

CommandOutput captureOutput(const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit);
