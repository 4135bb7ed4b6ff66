/*
 * Gets unpacked files onto the disk and their folder to its final name. Marking a file executable
 * and syncing a folder take no work here and report success.
 */
#include "platform/unpacked_files.h"

#include "platform/held_file.h"
#include "platform/windows/handle.h"

#include <windows.h>

namespace fs = std::filesystem;

const bool NAMES_IGNORE_CASE = true;

bool markExecutable(const fs::path&)
{
    return true;
}

bool syncFile(const fs::path& file)
{
    // FlushFileBuffers needs a handle with write access, though nothing is written.
    const UniqueHandle handle(
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return handle && FlushFileBuffers(handle.get());
}

bool syncFolder(const fs::path&)
{
    return true;
}

bool renameFolderWaiting(const fs::path& from, const fs::path& to)
{
    return heldFiles().retry(from, [&](unsigned long& error) {
        // Nothing is replaced: a folder already at the new name makes the move fail.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return FileTry::Done;
        error = GetLastError();
        // A file in the folder held open: the folder exists, and is not read-only.
        return windowsFileTry(error, GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES, false);
    });
}
