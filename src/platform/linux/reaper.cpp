#include "platform/reaper.h"

#include "platform/linux/process_list.h"

#include <limits.h>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

const std::string DELETED_MARK = " (deleted)";

// The file name of the executable a /proc link points to, "" when unreadable.
// A replaced or removed executable shows with DELETED_MARK appended.
std::string executableName(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0) return "";
    std::string path(target, static_cast<std::size_t>(length));
    if (path.size() > DELETED_MARK.size()
        && path.compare(path.size() - DELETED_MARK.size(), DELETED_MARK.size(), DELETED_MARK) == 0)
        path.resize(path.size() - DELETED_MARK.size());
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

bool terminateOtherInstances()
{
    const std::vector<pid_t> processes = listedProcesses();
    if (processes.empty()) return false;

    const std::string ownName = executableName("/proc/self/exe");
    for (const pid_t process : processes) {
        if (process == getpid()) continue;
        const std::string name = executableName("/proc/" + std::to_string(process) + "/exe");
        if (!name.empty() && name == ownName) kill(process, SIGKILL);
    }
    return true;
}
