/*
 * Kills the other processes whose executable has this program's file name. It walks the numeric
 * folders of /proc and compares what their exe links name, ignoring the folder the executable lies
 * in. The result tells only that /proc could be opened, not that a process was found or ended.
 */
#include "platform/reaper.h"

#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <memory>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

const std::string DELETED_MARK = " (deleted)";

// The file name of the executable a /proc link points to, "" when unreadable.
// A replaced or removed executable shows with DELETED_MARK appended.
std::string executableName(const std::string& link)
{
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the length bounds the path.
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0) return "";
    std::string path(target, static_cast<std::size_t>(length));
    if (path.size() > DELETED_MARK.size()
        && path.compare(path.size() - DELETED_MARK.size(), DELETED_MARK.size(), DELETED_MARK) == 0)
        path.resize(path.size() - DELETED_MARK.size());
    // Without a slash, npos + 1 is 0 and the whole text is the name.
    return path.substr(path.find_last_of('/') + 1);
}

bool isProcessId(const char* name)
{
    if (*name == '\0') return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

} // namespace

bool terminateOtherInstances()
{
    const std::unique_ptr<DIR, DirectoryCloser> processes(opendir("/proc"));
    if (!processes) return false;

    const std::string ownName = executableName("/proc/self/exe");
    const std::string ownId = std::to_string(getpid());
    while (const dirent* entry = readdir(processes.get())) {
        if (!isProcessId(entry->d_name) || entry->d_name == ownId) continue;
        const std::string name = executableName(std::string("/proc/") + entry->d_name + "/exe");
        // An unreadable link gives "", which must not match an own name that is unreadable too.
        if (!name.empty() && name == ownName)
            kill(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)), SIGKILL);
    }
    return true;
}
