/*
 * Opens files as C streams once the opened handle has passed its checks: neither a folder nor a
 * reparse point, and an owner that trustedOwners() accepts. Because the handle is checked and not
 * the name, the file checked is the file used. The duty to close passes from the handle to a
 * descriptor and then to the stream. The other functions seek in a stream or classify a file by
 * its stream or name.
 */
#include "platform/plain_file.h"

#include "platform/trusted_owners.h"
#include "platform/windows/handle.h"
#include "platform/windows/security.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access)
{
    unsigned long ignored = 0;
    return openPlainFile(file, access, ignored);
}

UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access, unsigned long& error)
{
    const bool reading = access == FileAccess::Read;
    // Read needs an existing file, Append makes a missing one, and other access fails when the
    // name is taken, so it never overwrites.
    const DWORD disposition = reading ? OPEN_EXISTING : access == FileAccess::Append ? OPEN_ALWAYS : CREATE_NEW;
    // The name itself is opened, never what a reparse point leads to.
    UniqueHandle handle(CreateFileW(file.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        error = GetLastError();
        // errno only tells a taken name from the rest; error keeps the exact Windows code.
        errno = error == ERROR_FILE_EXISTS ? EEXIST : ENOENT;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        error = ERROR_CANT_ACCESS_FILE;
        errno = ELOOP;
        return nullptr;
    }
    const auto owner = ownerOf(handle.get());
    if (!owner || !trustedOwners().trusts(*owner)) {
        errno = EACCES;
        return nullptr;
    }
    const int mode = reading ? _O_RDONLY : access == FileAccess::Append ? _O_WRONLY | _O_APPEND : _O_WRONLY;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), mode | _O_BINARY);
    if (descriptor < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES; // what the C runtime fails for
        return nullptr;
    }
    // The descriptor owns the handle from here on; without the release it would be closed twice.
    handle.release();
    UniqueFile stream(_fdopen(descriptor, reading ? "rb" : access == FileAccess::Append ? "ab" : "wb"));
    // _fdopen takes over the descriptor only when it succeeds.
    if (!stream) _close(descriptor);
    error = stream ? 0 : ERROR_TOO_MANY_OPEN_FILES;
    return stream;
}

bool seekFile(std::FILE* file, std::uint64_t offset)
{
    // The C runtime takes a signed offset, so a value above INT64_MAX would turn negative in the
    // cast.
    return offset <= static_cast<std::uint64_t>(INT64_MAX)
           && _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool isRegularFile(std::FILE* file)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
}

bool isLink(const std::filesystem::path& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ownedByAnother(const std::filesystem::path& file)
{
    const auto owner = ownerOf(file);
    // An owner that cannot be read gives false here, while openPlainFile refuses such a file.
    return owner && !trustedOwners().trusts(*owner);
}
