#include "platform/watched_run.h"

#include "platform/linux/handles.h"
#include "platform/linux/spawn_detached.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

// What is in the pipe now, up to the limit, without waiting for more.
std::string readAvailable(int reader)
{
    std::string output;
    char buffer[1024];
    while (output.size() < KEPT_OUTPUT_LIMIT) {
        const ssize_t count = read(reader, buffer, std::min(sizeof buffer, KEPT_OUTPUT_LIMIT - output.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return output;
}

} // namespace

WatchedRun runWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const WatchSetup& setup)
{
    int ends[2] = {-1, -1};
    if (setup.keepOutput && pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    const FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    const auto pid = spawnProgram(program, args, {setup.folder, writer.get(), setup.errors, setup.detached});
    writer.reset(); // the program holds its own copy
    if (!pid) return {};
    WatchedRun run{true, waitUpTo(*pid, setup.limit), false, ""};
    if (!setup.detached) {
        kill(-*pid, SIGKILL); // its process group: it, if it runs on, and what it started
        int ignored = 0;
        if (!run.status)
            while (waitpid(*pid, &ignored, 0) < 0 && errno == EINTR) {
            }
    }
    if (setup.keepOutput) run.output = readAvailable(reader.get());
    return run;
}
