/*
 * Finds the running program's file, checks that its code comes from there, and puts another file
 * in its place. ownProgramFileProblem compares the file behind /proc/self/exe with the mapping
 * that holds its own code. replaceProblem belongs before the replacement is written, as its probe
 * empties and removes a file of that name; replaceRunningProgram then moves the written file over
 * the program.
 */
#include "platform/program_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string withError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

fs::path ownProgramFile()
{
    return fs::read_symlink("/proc/self/exe");
}

std::optional<std::string> ownProgramFileProblem()
{
    // The file the system names, as its link reads (a tool that runs the
    // program in its own process, such as valgrind, reads it as the program).
    struct stat named {};
    if (stat(ownProgramFile().c_str(), &named) != 0) return withError("the program's file cannot be read");
    // An address inside this program's code, to find the mapping it was loaded from.
    const auto code = reinterpret_cast<std::uintptr_t>(&ownProgramFileProblem);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // start-end perms offset major:minor inode path
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string perms;
        std::string offset;
        unsigned major = 0;
        unsigned minor = 0;
        char colon = 0;
        unsigned long long inode = 0;
        // Addresses and device numbers are hexadecimal, the inode decimal: 08:10 is major 8, minor
        // 16.
        fields >> std::hex >> start >> dash >> end >> perms >> offset >> major >> colon >> minor >> std::dec >> inode;
        // The end is exclusive: 1000-2000 holds 1fff, not 2000.
        if (!fields || code < start || code >= end) continue;
        // Device and inode tell the file, however its path is spelt.
        if (makedev(major, minor) == named.st_dev && inode == named.st_ino) return std::nullopt;
        std::string mapped;
        std::getline(fields >> std::ws, mapped);
        return "this program's code comes from " + mapped + ", not from " + ownProgramFile().string()
               + ", the file the system names (started through the dynamic loader)";
    }
    return "this program's code is not among its mappings";
}

std::optional<fs::path> replacedProgramPath(const fs::path&)
{
    return std::nullopt;
}

std::optional<std::string> replaceProblem(const fs::path& program, const fs::path& replacement)
{
    struct stat info {};
    if (lstat(program.c_str(), &info) != 0) return withError("the program's file cannot be read");
    if (!S_ISREG(info.st_mode)) return "the program's file is not a regular file";
    if (access(program.c_str(), W_OK) != 0) return withError("the program's file is not writable");
    const int probe = open(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (probe < 0) return withError("no file can be created beside the program");
    close(probe);
    unlink(replacement.c_str());
    return std::nullopt;
}

void replaceRunningProgram(const fs::path& program, const fs::path& replacement)
{
    // Before the rename, so the program's name does not lead to a file still lacking its
    // permissions.
    fs::permissions(replacement, fs::status(program).permissions());
    // Takes over the name in one step; the running process keeps its old file.
    fs::rename(replacement, program);
}
