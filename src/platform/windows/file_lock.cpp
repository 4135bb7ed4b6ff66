#include "platform/file_lock.h"

#include "platform/windows/handle.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

// The file, opened without sharing, goes when its handle closes: when the
// lock is let go, or the process ends.
struct FileLock::Held {
    UniqueHandle handle;
};

namespace {

// How often, and how long, a lock held for a moment is tried again.
constexpr std::chrono::milliseconds RETRY_PAUSE{5};
constexpr int TRIES = 20;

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
        // The name itself is opened, never what a reparse point leads to;
        // the handle is not inheritable.
        UniqueHandle handle(
            CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (handle) {
            FileLock lock;
            lock.held_.reset(new Held{std::move(handle)});
            return lock;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) return {};
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
    return {};
}

void FileLock::release()
{
    held_.reset();
}

bool lockHeld(const fs::path& file)
{
    const UniqueHandle handle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !handle && GetLastError() == ERROR_SHARING_VIOLATION;
}
