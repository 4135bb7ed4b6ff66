#include "platform/command.h"

#include "platform/linux/handles.h"
#include "platform/linux/process_list.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often the program's end is looked for while its output stays open:
// the end of its output wakes the wait at once, and a program ends with its
// output unless it left a process behind that holds it.
constexpr std::chrono::milliseconds LOOK_FOR_END{50};
constexpr std::chrono::milliseconds AFTER_OUTPUT_CLOSED{1};

// Appends what the pipe holds now; false once it has ended (every copy of
// its writing end closed) or failed.
bool readAvailable(int reader, std::string& output)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(reader, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno == EAGAIN;
        if (count == 0) return false;
        if (output.size() < OUTPUT_LIMIT)
            output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(count), OUTPUT_LIMIT - output.size()));
    }
}

bool hasEnded(pid_t pid)
{
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return ended == pid;
}

// Reads the program's output until it ends or the time is up. Whether it
// ended (it has then been waited for); a process it started may hold the
// pipe open for longer, and is not waited for.
bool readUntilEnd(pid_t pid, int reader, Clock::time_point deadline, std::string& output)
{
    bool pipeOpen = true;
    for (;;) {
        pipeOpen = pipeOpen && readAvailable(reader, output);
        if (hasEnded(pid)) {
            readAvailable(reader, output); // what it wrote just before it ended
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // With its output closed it is most likely ending: looked for often.
        const auto wait = std::min(left, pipeOpen ? LOOK_FOR_END : AFTER_OUTPUT_CLOSED);
        pollfd watched{reader, POLLIN, 0};
        if (pipeOpen)
            poll(&watched, 1, static_cast<int>(wait.count()) + 1);
        else
            std::this_thread::sleep_for(wait);
    }
}

void reap(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// While it lives, this process is a child subreaper: a process orphaned below
// it, such as one the program started that made a session of its own (out of
// reach of its process group), becomes its child instead of init's, to be
// ended and reaped here. Put back as it was after, so that a process started
// detached later is not taken back when its parent goes.
class ChildSubreaper {
public:
    ChildSubreaper()
    {
        prctl(PR_GET_CHILD_SUBREAPER, reinterpret_cast<unsigned long>(&was_), 0, 0, 0);
        prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0, 0, 0);
    }
    ~ChildSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, static_cast<unsigned long>(was_), 0, 0, 0); }
    ChildSubreaper(const ChildSubreaper&) = delete;
    ChildSubreaper& operator=(const ChildSubreaper&) = delete;

private:
    int was_ = 0;
};

std::vector<pid_t> childrenNow()
{
    std::vector<pid_t> children;
    for (const pid_t process : listedProcesses())
        if (parentOf(process) == getpid()) children.push_back(process);
    return children;
}

// Ends and reaps every child of this process that is not one of earlier:
// the orphans handed to it since. A child reaped hands its own children on
// to this process, so the search goes on until a round finds none.
void endOrphans(const std::vector<pid_t>& earlier)
{
    for (bool found = true; found;) {
        found = false;
        for (const pid_t child : childrenNow()) {
            if (std::find(earlier.begin(), earlier.end(), child) != earlier.end()) continue;
            found = true;
            kill(child, SIGKILL);
            reap(child);
        }
    }
}

} // namespace

CommandOutput captureOutput(const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit)
{
    const std::runtime_error failed("Command execution failed");
    const auto deadline = Clock::now() + limit;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw failed;
    const FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    fcntl(reader.get(), F_SETFL, O_NONBLOCK);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    // A process group of its own, to be ended whole.
    if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0
        || posix_spawn_file_actions_adddup2(actions.get(), writer.get(), STDOUT_FILENO) != 0
        || posix_spawn_file_actions_adddup2(actions.get(), writer.get(), STDERR_FILENO) != 0
        || posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP) != 0
        || posix_spawnattr_setpgroup(attributes.get(), 0) != 0)
        throw failed;

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const ChildSubreaper subreaper;
    const std::vector<pid_t> earlier = childrenNow();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0) throw failed;
    writer.reset(); // the pipe ends when the program's copies of it close

    CommandOutput result;
    result.ended = readUntilEnd(pid, reader.get(), deadline, result.output);
    kill(-pid, SIGKILL); // the group: the program, if it runs on, and what it started
    if (!result.ended) reap(pid);
    endOrphans(earlier); // what it started that left the group
    return result;
}
