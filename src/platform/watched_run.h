// Runs a program, given by its full path, without a command interpreter:
// standard input empty, standard output kept or dropped, standard error into
// a file or dropped; and waits up to a limit for it to end. The file of its
// standard error is made anew, a plain file readable by its owner only (see
// plain_file.h): whatever was at its name, a link too, is removed first.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The most of a program's standard output that is kept; a program that
// writes more than its pipe holds is stuck until the limit.
constexpr std::size_t KEPT_OUTPUT_LIMIT = 4096;

struct WatchSetup {
    std::filesystem::path folder; // its working folder; this process's own when empty
    bool keepOutput = false;      // its standard output is kept (else dropped)
    std::filesystem::path errors; // where its standard error goes; dropped when empty
    std::chrono::milliseconds limit{0};
    // Detached: a process of its own (POSIX: a session of its own; Windows:
    // without this program's console), left running at the limit. Otherwise
    // it is ended at the limit, with every process it started (POSIX: its
    // process group; Windows: its job object; it runs without a console
    // window).
    bool detached = false;
    // Called once a visible top-level window of the program, or of a
    // process it started, shows within the limit: on Windows, looked for
    // every 100 ms while the program runs; never elsewhere.
    std::function<void()> shown = {};
};

struct WatchedRun {
    bool started = false;
    // Its exit status when it ended within the limit (POSIX: 128 + the
    // signal that ended it); nothing when it was still running.
    std::optional<int> status;
    bool shown = false; // a window of it showed before its end (see WatchSetup::shown)
    std::string output; // what it wrote to standard output by its end, when kept
};

WatchedRun runWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const WatchSetup& setup);
