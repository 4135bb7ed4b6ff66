#include "platform/file_lock.h"

#include "platform/linux/handles.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

struct FileLock::Held {
    FileDescriptor descriptor;
    fs::path file;
};

namespace {

// How often, and how long, a lock held for a moment is tried again.
constexpr std::chrono::milliseconds RETRY_PAUSE{5};
constexpr int TRIES = 20;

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

FileLock::FileLock() = default;
FileLock::FileLock(FileLock&& other) noexcept = default;

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        held_ = std::move(other.held_);
    }
    return *this;
}

FileLock::~FileLock()
{
    release();
}

FileLock FileLock::take(const fs::path& file)
{
    for (int tries = 0; tries < TRIES; ++tries) {
        std::unique_ptr<Held> held(
            new Held{FileDescriptor(open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)), file});
        if (held->descriptor.get() < 0) return {};
        if (flock(held->descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return {};
            std::this_thread::sleep_for(RETRY_PAUSE);
            continue;
        }
        if (!stillNamed(held->descriptor.get(), file)) continue;
        FileLock lock;
        lock.held_ = std::move(held);
        return lock;
    }
    return {};
}

void FileLock::release()
{
    if (!held_) return;
    // Removed while still held: no one takes a lock on a file that is going.
    unlink(held_->file.c_str());
    held_.reset();
}

bool lockHeld(const fs::path& file)
{
    const FileDescriptor descriptor(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0) return false;
    return flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}
