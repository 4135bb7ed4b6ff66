#include "platform/reaper.h"

#include "platform/linux/handles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/syscall.h>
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
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0) return "";
    std::string path(target, static_cast<std::size_t>(length));
    if (path.size() > DELETED_MARK.size()
        && path.compare(path.size() - DELETED_MARK.size(), DELETED_MARK.size(), DELETED_MARK) == 0)
        path.resize(path.size() - DELETED_MARK.size());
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
        if (!name.empty() && name == ownName)
            kill(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)), SIGKILL);
    }
    return true;
}

unsigned long ownProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool waitForProcessEnd(unsigned long processId, std::chrono::milliseconds limit)
{
    // Readable once the process has ended, even while its parent has not
    // yet collected its status.
    const FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0)));
    if (process.get() < 0) return errno == ESRCH;
    pollfd ended{process.get(), POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}
