/*
 * Waits for another process to end by polling a descriptor for it, up to a time limit.
 */
#include "platform/process_end.h"

#include "platform/linux/handles.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

unsigned long ownProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool waitForProcessEnd(unsigned long processId, std::chrono::milliseconds limit)
{
    // Readable once the process has ended, even while its parent has not
    // yet collected its status.
    const FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0)));
    // No such process means it has ended already; any other failure counts as not ended.
    if (process.get() < 0) return errno == ESRCH;
    pollfd ended{process.get(), POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Kept from going negative, which poll would take as no limit; a limit of 0 still looks
        // once.
        const int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) return true;
        // A signal only restarts the wait, with what is left until the fixed end.
        if (ready == 0 || errno != EINTR) return false;
    }
}
