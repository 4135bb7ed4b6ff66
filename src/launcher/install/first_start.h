// The first start of a launcher jar this run installed is watched: the
// runtime's standard error goes into <jar>.stderr, and the start waits up to
// a limit for the runtime to end. One that ends within it with a status other
// than 0, before any window of it showed, did not start the jar: the jar is
// set aside, with the record <jar>.failed ("exit status N", then the last
// lines of <jar>.stderr), and is never started again. One still running at
// the limit, ended with 0, or whose window showed first, is a good start.
//
// Until its first start has decided, the jar's record <jar>.pending says so,
// naming the process of the run that installed or watches it; the run that
// watches holds the lock <jar>.lock (platform/file_lock.h) for the watch and
// until it lets it go. A run that starts meanwhile waits for that verdict
// before it ends other copies of the program. A pending record with no lock
// held is a watch that never finished (its run was ended, the machine lost
// power): the next run watches that jar's first start as if it had just
// installed it. Nothing here prints or logs.
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/java/java_runtimes.h"
#include "platform/file_lock.h"
#include "transfer/result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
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
    // Of a launcher that showed its window and then ended within the watch
    // with a status other than 0: "v1.1.0 showed its window, then exited
    // with status 1 after 6.0 s"; empty otherwise.
    std::string endedAfterWindow;
    // The watch's lock, held until the caller lets it go: once what the
    // verdict asks for (the start of another jar) has started.
    FileLock watch;
};

// Starts the newest jar as launchLauncher does, watched up to limit, under
// the jar's lock, its record naming this process; shown is called once a
// window of it shows. A jar that did not start is set aside in the state
// too: its newest jar is then the one to start instead, if any. Fails,
// saying why, when nothing could be started (the first start then stays
// pending).
Result<FirstStart> launchFirstStart(InstallState& state, JavaRuntimes& runtimes, std::chrono::milliseconds limit,
                                    const std::function<void()>& shown);

// Records that the first start of this jar, just installed, is pending:
// false when the record could not be written.
bool markFirstStartPending(const std::filesystem::path& jar);

// The first start of a jar that did not start, pending again while the run
// that watched it, still holding the watch's lock, fetches and starts what
// stands in for it (the previous release): a run that starts meanwhile finds
// the watch and waits for its lock. The record goes with this object.
class PendingAgain {
public:
    explicit PendingAgain(std::filesystem::path jar);
    ~PendingAgain();
    PendingAgain(const PendingAgain&) = delete;
    PendingAgain& operator=(const PendingAgain&) = delete;

private:
    std::filesystem::path jar_;
};

// Whether the first start of the jar to start is pending (see above).
bool firstStartPending(const InstallState& state);

// When another run watches a first start in the folder, waits up to
// verdictLimit for that run to let its lock go, then up to endLimit for the
// run to end; stillWaiting is called once, when the wait passes notice. How
// the wait went ("another run watched the first start of v1.5.0; waited
// 3.2 s: its verdict came, and that run ended"); empty when no run watched.
std::string waitForWatch(const std::filesystem::path& folder, std::chrono::milliseconds verdictLimit,
                         std::chrono::milliseconds endLimit, std::chrono::milliseconds notice,
                         const std::function<void()>& stillWaiting);
