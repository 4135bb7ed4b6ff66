#include "platform/watched_run.h"

#include "platform/posix/spawn_detached.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How often the end of the process is looked for.
constexpr std::chrono::milliseconds POLL{10};

int statusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Its status once it ended, waiting up to the limit; nothing when it runs on
// (or cannot be waited for).
std::optional<int> waitUpTo(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    for (;;) {
        int waitStatus = 0;
        const pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
        if (ended == pid) return statusOf(waitStatus);
        if (ended < 0 && errno != EINTR) return std::nullopt;
        const auto now = Clock::now();
        if (now >= end) return std::nullopt;
        std::this_thread::sleep_for(std::min<Clock::duration>(POLL, end - now));
    }
}

} // namespace

WatchedRun runWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const WatchSetup& setup)
{
    const auto pid = spawnProgram(program, args, {setup.folder, setup.output, setup.errors, setup.detached});
    if (!pid) return {};
    WatchedRun run{true, waitUpTo(*pid, setup.limit)};
    if (!run.status && !setup.detached) {
        kill(*pid, SIGKILL);
        int ignored = 0;
        while (waitpid(*pid, &ignored, 0) < 0 && errno == EINTR) {}
    }
    return run;
}
