#include "platform/file_lock.h"

#include <chrono>
#include <thread>

namespace {

// How often, and how long, a lock held for a moment is tried again.
constexpr std::chrono::milliseconds RETRY_PAUSE{5};
constexpr int TRIES = 20;

} // namespace

FileLock::FileLock() = default;
FileLock::~FileLock() = default;
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock& FileLock::operator=(FileLock&& other) noexcept = default;

FileLock FileLock::take(const std::filesystem::path& file)
{
    FileLock lock;
    for (int tries = 0; tries < TRIES; ++tries) {
        const Try tried = tryTaking(file, lock);
        if (tried != Try::Busy) break;
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
    return lock;
}

void FileLock::release()
{
    held_.reset();
}
