/*
 * Starts programs with posix_spawn in a controlled state. spawnProgram builds the argument list,
 * opens the errors file if one is named, then fills the attributes (signals, session or group) and
 * the file actions (streams, folder) before the spawn. A failure in one of these steps returns
 * nothing before a process exists. spawnDetached is the same path with fixed settings and reduces
 * the result to true or false.
 */
#include "platform/linux/spawn_detached.h"

#include "platform/linux/handles.h"
#include "platform/plain_file.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// No blocked signals, every signal's action back to default; a new session
// when asked, else a new process group (either can be ended whole).
bool prepare(posix_spawnattr_t* attributes, bool ownSession)
{
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    const short flags =
        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
    // The group 0 means a new group whose id is the child's own pid, which lets a caller signal
    // the whole group by that number. It takes effect only with POSIX_SPAWN_SETPGROUP, so setting
    // it is harmless when a session is asked for.
    return posix_spawnattr_setflags(attributes, flags) == 0 && posix_spawnattr_setsigmask(attributes, &noSignals) == 0
           && posix_spawnattr_setsigdefault(attributes, &allSignals) == 0
           && posix_spawnattr_setpgroup(attributes, 0) == 0;
}

// The file of the program's standard error, made anew as a plain file of
// this user's: whatever is at its name goes first, a link too (never what it
// leads to).
UniqueFile createErrorsFile(const std::filesystem::path& file)
{
    // A failed removal needs no check: CreateNew refuses a name that is still taken, and the
    // result is then null.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return openPlainFile(file, FileAccess::CreateNew);
}

// The actions run in the child in the order they are added. Descriptors copied with dup2 lack the
// close-on-exec flag, so they stay open in the started program.
bool setStreams(posix_spawn_file_actions_t* actions, const SpawnSetup& setup, std::FILE* errors)
{
    return posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
           && (setup.output < 0 ? posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)
                                : posix_spawn_file_actions_adddup2(actions, setup.output, STDOUT_FILENO))
                  == 0
           && (errors ? posix_spawn_file_actions_adddup2(actions, fileno(errors), STDERR_FILENO)
                      : posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0))
                  == 0;
}

} // namespace

std::optional<pid_t> spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const SpawnSetup& setup)
{
    // The pointers borrow the strings of program and args, which must stay unchanged until
    // posix_spawn returns. For args {"-v"} the list is the program's path, "-v" and the closing
    // null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // This stream closes when the function returns; the child keeps writing through its own copy
    // of the descriptor.
    const UniqueFile errors = setup.errors.empty() ? nullptr : createErrorsFile(setup.errors);
    if (!setup.errors.empty() && !errors) return std::nullopt;
    SpawnAttributes attributes;
    SpawnFileActions actions;
    if (!prepare(attributes.get(), setup.ownSession) || !setStreams(actions.get(), setup, errors.get()))
        return std::nullopt;
    // The folder changes in the child before the program is executed, so a relative program path
    // would be looked up from the new folder.
    if (!setup.folder.empty() && posix_spawn_file_actions_addchdir_np(actions.get(), setup.folder.c_str()) != 0)
        return std::nullopt;

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

bool spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder)
{
    // In order: the folder, no output descriptor (-1), no errors file, and a session of its own.
    return spawnProgram(program, args, {folder, -1, {}, true}).has_value();
}
