#include "launcher/install/first_start.h"

#include "base/path_suffix.h"
#include "platform/atomic_file.h"
#include "platform/launch.h"
#include "platform/plain_file.h"

namespace fs = std::filesystem;

Result<FirstStart> launchFirstStart(InstallState& state, JavaRuntimes& runtimes, std::chrono::milliseconds limit,
                                    const std::function<void()>& running)
{
    const auto start = chooseStart(state, runtimes);
    if (!start) return start.failure();
    const fs::path capture = withSuffix(start->jar.path, ".stderr");
    const WatchedRun run = watchJavaLauncher(start->program, start->jar.path, state.folder, capture, limit, running);
    if (!run.started) return Failure{"could not start " + start->described, ""};

    FirstStart first{"started " + start->described, std::nullopt};
    const std::string watched = std::to_string(limit.count()) + " ms";
    if (!run.status) {
        first.account += "; still running after " + watched;
        return first;
    }
    first.account += "; it ended with status " + std::to_string(*run.status) + " within " + watched;
    if (*run.status == 0) return first;

    first.failedStatus = run.status;
    const std::string record = "exit status " + std::to_string(*run.status) + "\n"
                               + lastLines(capture, FAILED_RECORD_LINES, FAILED_RECORD_BYTES);
    first.account += writeFileAtomically(failedRecordPath(start->jar.path), record)
                         ? ": set aside"
                         : ": set aside for this run, its record not written";
    setAside(state, start->jar);
    return first;
}
