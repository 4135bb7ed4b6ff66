/*
 * Starts a newly installed jar under watch and turns how the runtime ended into a verdict, kept in
 * files beside the jar. The lock says that a watch is going on, and the pending record says that
 * no verdict has come and which process is responsible. launchFirstStart writes both and returns
 * the lock inside its result, so the caller decides when waiting runs may go on. waitForWatch is
 * the other side: it finds a pending record whose lock is held, waits for the lock, then for the
 * process.
 */
#include "launcher/install/first_start.h"

#include "base/decimal.h"
#include "base/path_suffix.h"
#include "base/text.h"
#include "launcher/install/jar_name.h"
#include "platform/atomic_file.h"
#include "platform/held_file.h"
#include "platform/launch.h"
#include "platform/plain_file.h"
#include "platform/process_end.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Used both to name the record and to find it again in the folder's listing, so the two must
// agree.
const std::string PENDING_SUFFIX = ".pending";
const std::string WATCHER_WORD = "process ";

// How often a wait for another run's watch looks again.
constexpr std::chrono::milliseconds WATCH_POLL{50};

fs::path pendingRecordPath(const fs::path& jar)
{
    return withSuffix(jar, PENDING_SUFFIX.c_str());
}

fs::path lockPath(const fs::path& jar)
{
    return withSuffix(jar, ".lock");
}

// The process that the jar's pending record names, if it names one.
std::optional<unsigned long> watcherOf(const fs::path& jar)
{
    // The closing line end shows that the record is whole: "process 4242\n" gives 4242, while one
    // cut short gives nothing rather than a wrong process.
    std::string text = readFileStart(pendingRecordPath(jar), 64);
    if (!startsWith(text, WATCHER_WORD) || !endsWith(text, "\n")) return std::nullopt;
    const auto process = parseDecimal(text.substr(WATCHER_WORD.size(), text.size() - WATCHER_WORD.size() - 1));
    if (!process) return std::nullopt;
    return static_cast<unsigned long>(*process);
}

std::string seconds(Clock::duration lasted)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(lasted).count());
    return text;
}

} // namespace

Result<FirstStart> launchFirstStart(InstallState& state, JavaRuntimes& runtimes, std::chrono::milliseconds limit,
                                    const std::function<void()>& shown)
{
    const auto start = chooseStart(state, runtimes);
    if (!start) return start.failure();
    // Braced initializers run in order, and the lock is taken before the pending record is
    // written: a run that sees this record must not find the lock free and take the watch for an
    // unfinished one.
    FirstStart first{"started " + start->described, std::nullopt, "", FileLock::take(lockPath(start->jar.path))};
    markFirstStartPending(start->jar.path);
    const fs::path capture = withSuffix(start->jar.path, ".stderr");
    const Clock::time_point began = Clock::now();
    const WatchedRun run = watchJavaLauncher(start->program, start->jar.path, state.folder, capture, limit, shown);
    const Clock::duration lasted = Clock::now() - began;
    // Returns with the pending record still in place, so the next run watches this first start
    // again.
    if (!run.started) return Failure{"could not start " + start->described, ""};

    const std::string watched = std::to_string(limit.count()) + " ms";
    // No status means that the runtime outlived the limit, which counts as a good start.
    if (!run.status) {
        first.account += "; still running after " + watched;
    } else {
        first.account += "; it ended with status " + std::to_string(*run.status) + " within " + watched;
        // A window that showed proves that the jar starts, so a later bad status is reported but
        // the jar is not set aside.
        if (*run.status != 0 && run.shown) {
            first.endedAfterWindow = "v" + start->jar.version + " showed its window, then exited with status "
                                     + std::to_string(*run.status) + " after " + seconds(lasted) + " s";
        } else if (*run.status != 0) {
            first.failedStatus = run.status;
            const std::string record = "exit status " + std::to_string(*run.status) + "\n"
                                       + lastLines(capture, FAILED_RECORD_LINES, FAILED_RECORD_BYTES);
            // When the record cannot be written, only the state in memory knows that the jar
            // failed, hence "for this run".
            first.account += writeFileAtomically(failedRecordPath(start->jar.path), record)
                                 ? ": set aside"
                                 : ": set aside for this run, its record not written";
            setAside(state, start->jar);
        }
    }
    // The verdict is in.
    removeWaiting(pendingRecordPath(start->jar.path));
    return first;
}

bool markFirstStartPending(const fs::path& jar)
{
    return writeFileAtomically(pendingRecordPath(jar), WATCHER_WORD + std::to_string(ownProcessId()) + "\n");
}

PendingAgain::PendingAgain(fs::path jar) : jar_(std::move(jar))
{
    // The result is not looked at: without the record, other runs merely do not find this watch.
    markFirstStartPending(jar_);
}

PendingAgain::~PendingAgain()
{
    removeWaiting(pendingRecordPath(jar_));
}

bool firstStartPending(const InstallState& state)
{
    const InstalledJar* jar = state.newest();
    if (!jar) return false;
    // Compared by file name with the listing the state holds; the disk is not asked again.
    const std::string record = pendingRecordPath(jar->path).filename().u8string();
    return std::find(state.files.begin(), state.files.end(), record) != state.files.end();
}

namespace {

// The jar whose first start another run watches now, if any.
std::optional<fs::path> watchedJar(const fs::path& folder)
{
    const auto state = readInstallState(folder);
    if (!state) return std::nullopt;
    for (const std::string& name : state->files) {
        if (!endsWith(name, PENDING_SUFFIX)) continue;
        // Taking the suffix off gives the jar: "x.jar.pending" belongs to "x.jar". The name must
        // still be a launcher jar's, and a record whose lock is free is skipped, as nobody is
        // watching.
        const fs::path jar = folder / fs::u8path(name.substr(0, name.size() - PENDING_SUFFIX.size()));
        if (isLauncherJarName(jar.filename().u8string()) && lockHeld(lockPath(jar))) return jar;
    }
    return std::nullopt;
}

} // namespace

std::string waitForWatch(const fs::path& folder, std::chrono::milliseconds verdictLimit,
                         std::chrono::milliseconds endLimit, std::chrono::milliseconds notice,
                         const std::function<void()>& stillWaiting)
{
    const std::optional<fs::path> jar = watchedJar(folder);
    if (!jar) return "";
    const fs::path lock = lockPath(*jar);
    // Read before the wait, because the watching run removes this record once its verdict is in.
    const std::optional<unsigned long> watcher = watcherOf(*jar);
    const Clock::time_point start = Clock::now();
    // The next step of a wait that ends by then.
    const auto step = [](Clock::time_point end) {
        // Keeps a step between 0 and 50 ms: with 3 s left it is 50, with 20 ms left 20, and past
        // the end 0 instead of a negative time.
        return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()),
                          std::chrono::milliseconds(0), WATCH_POLL);
    };
    bool told = false;
    // After each step: a word to the person, once the wait is long.
    const auto tell = [&] {
        // Set once and never cleared, so both waits together give the notice at most once.
        if (told || Clock::now() - start < notice) return;
        told = true;
        if (stillWaiting) stillWaiting();
    };
    const Clock::time_point verdictBy = start + verdictLimit;
    while (lockHeld(lock) && Clock::now() < verdictBy) {
        std::this_thread::sleep_for(step(verdictBy));
        tell();
    }
    // Asked again, since the loop also ends when time runs out, with the lock perhaps still held.
    const bool decided = !lockHeld(lock);
    // Counted from here, so the second wait has its full limit however long the first one took.
    // The process is asked before the time is checked, so even a limit of 0 asks once; with no
    // known watcher the wait is skipped and ended stays false.
    const Clock::time_point endBy = Clock::now() + endLimit;
    bool ended = false;
    while (watcher && !(ended = waitForProcessEnd(*watcher, step(endBy))) && Clock::now() < endBy) tell();
    return "another run watched the first start of v" + launcherJarVersion(jar->filename().u8string()) + "; waited "
           + seconds(Clock::now() - start) + " s: " + (decided ? "its verdict came" : "no verdict came")
           + (ended ? ", and that run ended" : ", and that run did not end");
}
