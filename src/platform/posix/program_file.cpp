/*
 * Finds the running program's file, tests whether it can be replaced, and renames a new file over
 * it.
 */
#include "platform/program_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called straight after the call that failed.
std::string withError(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

fs::path ownProgramFile() { return fs::read_symlink("/proc/self/exe"); }

std::optional<std::string> replaceProblem(const fs::path& program, const fs::path& replacement)
{
    struct stat info{};
    // lstat looks at the name itself, so a symbolic link is refused as not regular.
    if (lstat(program.c_str(), &info) != 0) return withError("the program's file cannot be read");
    if (!S_ISREG(info.st_mode)) return "the program's file is not a regular file";
    if (access(program.c_str(), W_OK) != 0) return withError("the program's file is not writable");
    // Creating the file is the test of the folder. Anything already at that name is emptied and
    // then removed, so this must run before the replacement is written.
    const int probe = open(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (probe < 0) return withError("no file can be created beside the program");
    close(probe);
    unlink(replacement.c_str());
    return std::nullopt;
}

void replaceRunningProgram(const fs::path& program, const fs::path& replacement)
{
    // The mode is copied before the rename, so the new file has it from the moment it takes the
    // program's name.
    fs::permissions(replacement, fs::status(program).permissions());
    fs::rename(replacement, program);
}
