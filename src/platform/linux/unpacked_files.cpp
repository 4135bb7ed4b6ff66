/*
 * Sets permissions on files and makes files, folders and renames durable with fsync, reporting
 * failure as false.
 */
#include "platform/unpacked_files.h"

#include "platform/linux/handles.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

const bool NAMES_IGNORE_CASE = false;

bool markExecutable(const fs::path& file)
{
    // This replaces the whole mode with 0700, so group and others lose any access they had.
    return chmod(file.c_str(), S_IRWXU) == 0;
}

bool syncFile(const fs::path& file)
{
    const FileDescriptor descriptor(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return descriptor.get() >= 0 && fsync(descriptor.get()) == 0;
}

bool syncFolder(const fs::path& folder)
{
    const FileDescriptor descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return descriptor.get() >= 0 && fsync(descriptor.get()) == 0;
}

bool renameFolderWaiting(const fs::path& from, const fs::path& to)
{
    // The new name lasts through a crash once its parent folder is synced; false can therefore
    // also mean that the rename itself took place.
    return std::rename(from.c_str(), to.c_str()) == 0 && syncFolder(to.parent_path());
}
