#include "platform/file_lock.h"

#include "platform/linux/handles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

struct FileLock::Held {
    FileDescriptor descriptor;
    fs::path file;
};

void FileLock::Release::operator()(Held* held) const
{
    // Removed while still held: no one takes a lock on a file that is going.
    unlink(held->file.c_str());
    delete held;
}

namespace {

// Whether the open file is still the one at its name: a holder removes the
// file as it lets the lock go, and a lock on a file that has gone is no lock.
bool stillNamed(int descriptor, const fs::path& file)
{
    struct stat opened {};
    struct stat named {};
    return fstat(descriptor, &opened) == 0 && lstat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

} // namespace

FileLock::Try FileLock::tryTaking(const fs::path& file, FileLock& lock)
{
    FileDescriptor descriptor(open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (descriptor.get() < 0) return Try::Failed;
    if (flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Try::Busy : Try::Failed;
    // Its holder removed it as it let go: a try anew takes the file at the name now.
    if (!stillNamed(descriptor.get(), file)) return Try::Busy;
    lock.held_.reset(new Held{FileDescriptor(descriptor.release()), file});
    return Try::Taken;
}

bool lockHeld(const fs::path& file)
{
    const FileDescriptor descriptor(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0) return false;
    return flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}
