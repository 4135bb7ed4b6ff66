/*
 * Runs a program to its end and returns what it wrote to standard output and standard error, mixed
 * in one pipe. Only a failure to set up or start it throws; its exit status is not reported.
 */
#include "platform/command.h"

#include "platform/posix/handles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string captureOutput(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    const std::runtime_error failed("Command execution failed");
    int ends[2];
    // Both ends close on exec, so the program keeps only the copies made by dup2 as its output
    // streams.
    if (pipe2(ends, O_CLOEXEC) != 0) throw failed;
    const FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);

    SpawnFileActions actions;
    if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0
        || posix_spawn_file_actions_adddup2(actions.get(), writer.get(), STDOUT_FILENO) != 0
        || posix_spawn_file_actions_adddup2(actions.get(), writer.get(), STDERR_FILENO) != 0)
        throw failed;

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0) throw failed;
    // While this process held the write end, read would never report the end and the loop below
    // would hang.
    writer.reset(); // the pipe ends when the program's copies of it close

    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(reader.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        // Output beyond the limit is still read but dropped, since a full pipe would block the
        // program. With room for 100 bytes and 4096 read, 100 are kept.
        if (output.size() < OUTPUT_LIMIT)
            output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(count), OUTPUT_LIMIT - output.size()));
    }
    int status = 0;
    // Collects the ended process so that it does not stay a zombie; a signal only restarts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return output;
}
