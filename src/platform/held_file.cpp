/*
 * Repeats a file operation while another program holds the file, with pauses that grow and two
 * time budgets. One HeldFiles object serves the whole run, so the time spent and the files already
 * announced are shared by all callers. An operation reports each try as a FileTry, and only Held
 * leads to another.
 */
#include "platform/held_file.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr unsigned long ACCESS_DENIED = 5;
constexpr unsigned long SHARING_VIOLATION = 32;
constexpr unsigned long LOCK_VIOLATION = 33;

} // namespace

FileTry windowsFileTry(unsigned long error, bool exists, bool readOnly)
{
    if (error == 0) return FileTry::Done;
    if (error == SHARING_VIOLATION || error == LOCK_VIOLATION) return FileTry::Held;
    if (error == ACCESS_DENIED && exists && !readOnly) return FileTry::Held;
    return FileTry::Failed;
}

HeldFiles::HeldFiles(HeldFileLimits limits, HeldFileWatcher watcher, Hooks hooks)
    : limits_(limits), watcher_(std::move(watcher)), hooks_(std::move(hooks))
{
    // Empty hooks get the real clock here, so retry() can call both without testing them; holders
    // may stay empty.
    if (!hooks_.sleep) hooks_.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    if (!hooks_.now) hooks_.now = [] { return Clock::now(); };
}

bool HeldFiles::retry(const fs::path& file, const std::function<FileTry(unsigned long& error)>& operation)
{
    unsigned long error = 0;
    FileTry outcome = operation(error);
    // A first try that settles the matter costs no wait: holders are not looked up and the watcher
    // hears nothing.
    if (outcome != FileTry::Held) return outcome == FileTry::Done;

    HeldFileWait wait{file, error, {}, false, hooks_.holders ? hooks_.holders(file) : std::vector<std::string>()};
    const Clock::time_point start = hooks_.now();
    std::chrono::milliseconds pause = limits_.firstPause;
    const auto waited = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(hooks_.now() - start); };
    while (outcome == FileTry::Held) {
        // spent_ holds earlier waits only, so this one is subtracted from both limits. With the
        // default limits, 20 s spent before and 4 s waited now, 11 s remain for the file but 6 s
        // for the run, so 6 s counts.
        const auto left = std::min(limits_.perFile - waited(), limits_.perRun - spent_ - waited());
        if (left.count() <= 0) break;
        hooks_.sleep(std::min(pause, left));
        // By default the pauses run 50, 100, 200, 400, 800 and then 1000 ms.
        pause = std::min(pause * 2, limits_.longestPause);
        // The time is tested before the insert, so a short wait does not use up the file's single
        // notice.
        if (waited() >= limits_.notice && announced_.insert(file).second && watcher_.stillWaiting)
            watcher_.stillWaiting(file);
        outcome = operation(error);
        // A try that fails for good leaves the last held error in the record.
        if (outcome == FileTry::Held) wait.error = error;
    }
    wait.waited = waited();
    spent_ += wait.waited;
    wait.done = outcome == FileTry::Done;
    if (watcher_.waited) watcher_.waited(wait);
    return wait.done;
}

namespace {

HeldFiles& runWaits()
{
    static HeldFiles waits({}, {}, {nullptr, nullptr, programsHolding});
    return waits;
}

} // namespace

HeldFiles& heldFiles()
{
    return runWaits();
}

void configureHeldFiles(HeldFileLimits limits, HeldFileWatcher watcher)
{
    // Assigning a new object also clears the time spent and the files announced, while references
    // from heldFiles() stay valid.
    runWaits() = HeldFiles(limits, std::move(watcher), {nullptr, nullptr, programsHolding});
}

UniqueFile openForReadingWaiting(const fs::path& file, std::string& problem)
{
    UniqueFile opened;
    unsigned long failed = 0;
    heldFiles().retry(file, [&](unsigned long& error) {
        opened = openPlainFile(file, FileAccess::Read, error);
        // Copied out because the error variable belongs to retry() and is gone when the message is
        // built.
        failed = error;
        return opened ? FileTry::Done : failedTry(file, error);
    });
    if (!opened)
        problem = "error " + std::to_string(failed) + ": " + std::system_category().message(static_cast<int>(failed));
    return opened;
}
