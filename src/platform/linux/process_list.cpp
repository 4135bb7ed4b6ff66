/*
 * Turns the numeric folder names of /proc into process ids, and reads a parent's id from a
 * process's stat line.
 */
#include "platform/linux/process_list.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

bool isProcessId(const char* name)
{
    // Without this an empty name would pass the loop as a number.
    if (*name == '\0') return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

} // namespace

std::vector<pid_t> listedProcesses()
{
    std::vector<pid_t> processes;
    const std::unique_ptr<DIR, DirectoryCloser> listing(opendir("/proc"));
    if (!listing) return processes;
    while (const dirent* entry = readdir(listing.get()))
        if (isProcessId(entry->d_name))
            processes.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    return processes;
}

std::optional<pid_t> parentOf(pid_t process)
{
    // "<pid> (<name>) <state> <parent> ...": the name may hold spaces and
    // parentheses, so the fields are counted from its last ')'.
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const std::size_t nameEnd = line.rfind(')');
    // In "7 (a b) S 1 0" the last ')' is at 6, so the parent starts at 10: past a space, the
    // one-letter state and another space. A line that ends before that has no parent to read.
    if (nameEnd == std::string::npos || nameEnd + 4 >= line.size()) return std::nullopt;
    char* end = nullptr;
    const long parent = std::strtol(line.c_str() + nameEnd + 4, &end, 10);
    // No digits were read; a parent of 0 is still an answer.
    if (end == line.c_str() + nameEnd + 4) return std::nullopt;
    return static_cast<pid_t>(parent);
}
