// Runs a program, given by its full path, without a command interpreter:
// standard input empty, standard output and standard error each into a file
// (created, or emptied when it is there) or dropped; and waits up to a limit
// for it to end.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct WatchSetup {
    std::filesystem::path folder; // its working folder; this process's own when empty
    std::filesystem::path output; // where its standard output goes; dropped when empty
    std::filesystem::path errors; // where its standard error goes; dropped when empty
    std::chrono::milliseconds limit{0};
    // Detached: a process of its own (POSIX: a session of its own; Windows:
    // without this program's console), left running at the limit. Otherwise
    // it is ended at the limit (Windows: it runs without a console window).
    bool detached = false;
};

struct WatchedRun {
    bool started = false;
    // Its exit status when it ended within the limit (POSIX: 128 + the
    // signal that ended it); nothing when it was still running.
    std::optional<int> status;
};

WatchedRun runWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const WatchSetup& setup);
