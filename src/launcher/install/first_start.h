// The first start of a launcher jar this run installed is watched: the
// runtime's standard error goes into <jar>.stderr, and the start waits up to
// a limit for the runtime to end. One that ends within it with a status other
// than 0 did not start the jar: the jar is set aside, with the record
// <jar>.failed ("exit status N", then the last lines of <jar>.stderr), and is
// never started again. One still running at the limit, or ended with 0, is a
// good start. Nothing here prints or logs.
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/java/java_runtimes.h"
#include "transfer/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// How much of the runtime's standard error the record keeps: the last lines
// of its last bytes.
constexpr std::size_t FAILED_RECORD_LINES = 20;
constexpr std::size_t FAILED_RECORD_BYTES = 4096;

struct FirstStart {
    std::string account;             // what was started with what, and how it went
    std::optional<int> failedStatus; // the status of a runtime that did not start the jar
};

// Starts the newest jar as launchLauncher does, watched up to limit;
// running is called once the runtime runs, before the wait. A jar that did
// not start is set aside in the state too: its newest jar is then the one to
// start instead, if any. Fails, saying why, when nothing could be started.
Result<FirstStart> launchFirstStart(InstallState& state, JavaRuntimes& runtimes, std::chrono::milliseconds limit,
                                    const std::function<void()>& running);
