/*
 * Swaps the program's file while it runs: Windows lets a running exe be renamed but not
 * overwritten, so the file moves aside and the replacement takes its name. replaceProblem comes
 * first and tries out the rights this needs, returning a text for the first obstacle it meets.
 * replaceRunningProgram then does the two renames and throws when either fails.
 */
#include "platform/program_file.h"

#include "base/path_suffix.h"
#include "platform/held_file.h"

#include "platform/windows/handle.h"
#include "platform/windows/own_executable.h"

#include <windows.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string windowsError(const std::string& what, DWORD error)
{
    return what + " (Windows error " + std::to_string(error) + ")";
}

// Opens a file with CreateFileW's arguments; an empty handle when it could not.
UniqueHandle openFile(const fs::path& path, DWORD access, DWORD disposition, DWORD flags)
{
    return UniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, disposition, flags, nullptr));
}

[[noreturn]] void throwLastError(const std::string& what, const fs::path& from, const fs::path& to)
{
    throw fs::filesystem_error(what, from, to,
                               std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

} // namespace

fs::path ownProgramFile()
{
    return fs::path(ownExecutablePath());
}

// Windows names the exe a process runs, whoever started it.
std::optional<std::string> ownProgramFileProblem()
{
    return std::nullopt;
}

std::optional<fs::path> replacedProgramPath(const fs::path& program)
{
    return withSuffix(program, ".old");
}

std::optional<std::string> replaceProblem(const fs::path& program, const fs::path& replacement)
{
    const DWORD attributes = GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return windowsError("the program's file cannot be read", GetLastError());
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return "the program's file is not a regular file";
    if (attributes & FILE_ATTRIBUTE_READONLY) return "the program's file is read-only";
    // Renaming the file takes the right to delete it, which another program
    // holding the file may deny for a while.
    const bool renamable = heldFiles().retry(program, [&](unsigned long& error) {
        // Asking for DELETE access tests the right without deleting anything, and the handle
        // closes again at once. Only sharing and lock violations count as held by another program.
        if (openFile(program, DELETE, OPEN_EXISTING, 0)) return FileTry::Done;
        error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? FileTry::Held : FileTry::Failed;
    });
    if (!renamable) return windowsError("the program's file cannot be renamed", GetLastError());
    // The file made here vanishes when its handle closes. CREATE_ALWAYS empties a file already at
    // that name, so this check must run before the replacement is written there.
    if (!openFile(replacement, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE))
        return windowsError("no file can be created beside the program", GetLastError());
    return std::nullopt;
}

void replaceRunningProgram(const fs::path& program, const fs::path& replacement)
{
    // replacedProgramPath has a value for every program here, so it is dereferenced unchecked.
    const fs::path old = *replacedProgramPath(program);
    if (!renameWaiting(program, old)) throwLastError("cannot move the program aside", program, old);
    if (renameWaiting(replacement, program)) return;
    // Moving the old program back can change the last error, so the reason the second rename
    // failed is saved and set again for throwLastError to read.
    const DWORD error = GetLastError();
    MoveFileExW(old.c_str(), program.c_str(), 0);
    SetLastError(error);
    throwLastError("cannot put the new program in place", replacement, program);
}
