/*
 * Starts a program with posix_spawn and leaves it running on its own. spawnDetached builds the
 * argument list, then detach fills the attributes and silenceStandardStreams the file actions,
 * which the child applies before it executes the program. A step that fails gives false before a
 * process is started.
 */
#include "platform/posix/spawn_detached.h"

#include "platform/posix/handles.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// Pairs the init and destroy calls of the attributes, so that each early return releases them.
// Copying is barred because two objects would destroy the same attributes.
class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// A new session, no blocked signals, every signal's action back to default.
bool detach(posix_spawnattr_t* attributes)
{
    // Blocked and ignored signals are inherited through exec, so without these two sets the
    // program would start with whatever this process had blocked or ignored.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return posix_spawnattr_setflags(attributes, flags) == 0
        && posix_spawnattr_setsigmask(attributes, &noSignals) == 0
        && posix_spawnattr_setsigdefault(attributes, &allSignals) == 0;
}

bool silenceStandardStreams(posix_spawn_file_actions_t* actions)
{
    // Each open puts /dev/null at the given descriptor number in the child, so the program neither
    // reads from nor writes to this process's terminal.
    return posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
        && posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
        && posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
}

} // namespace

bool spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder)
{
    // The pointers refer to the caller's strings, valid until posix_spawn returns, and the closing
    // null marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    SpawnFileActions actions;
    if (!detach(attributes.get()) || !silenceStandardStreams(actions.get())) return false;
    if (!folder.empty() && posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str()) != 0) return false;

    pid_t pid = 0;
    return posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ) == 0;
}
