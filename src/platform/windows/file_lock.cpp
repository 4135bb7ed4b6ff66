#include "platform/file_lock.h"

#include "platform/windows/handle.h"

#include <windows.h>

namespace fs = std::filesystem;

// The file, opened without sharing, goes when its handle closes: when the
// lock is let go, or the process ends.
struct FileLock::Held {
    UniqueHandle handle;
};

void FileLock::Release::operator()(Held* held) const
{
    delete held;
}

FileLock::Try FileLock::tryTaking(const fs::path& file, FileLock& lock)
{
    // The name itself is opened, never what a reparse point leads to; the
    // handle is not inheritable.
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!handle) return GetLastError() == ERROR_SHARING_VIOLATION ? Try::Busy : Try::Failed;
    lock.held_.reset(new Held{std::move(handle)});
    return Try::Taken;
}

bool lockHeld(const fs::path& file)
{
    const UniqueHandle handle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !handle && GetLastError() == ERROR_SHARING_VIOLATION;
}
