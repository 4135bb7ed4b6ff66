/*
 * Opens files only when their name is no link and their owner is trusted, and hands them on as
 * streams. The second openPlainFile reads errno as the first leaves it, so a failing step there
 * must leave it set. The checks by stream or name below them answer false when the status cannot
 * be read.
 */
#include "platform/plain_file.h"

#include "platform/trusted_owners.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool trustedOwner(uid_t owner)
{
    return trustedOwners().trusts(std::to_string(owner));
}

} // namespace

UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access)
{
    // Any access other than Read or Append makes a new file: O_EXCL fails on an existing one.
    const int flags = access == FileAccess::Read     ? O_RDONLY
                      : access == FileAccess::Append ? O_WRONLY | O_APPEND | O_CREAT
                                                     : O_WRONLY | O_CREAT | O_EXCL;
    const int descriptor = open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return nullptr;
    // Checked through the descriptor, so the file judged is the one opened, whatever its name
    // leads to by now.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !trustedOwner(status.st_uid)) {
        close(descriptor);
        // Set after close, which may change errno.
        errno = EACCES;
        return nullptr;
    }
    UniqueFile stream(fdopen(descriptor, access == FileAccess::Read     ? "rb"
                                         : access == FileAccess::Append ? "ab"
                                                                        : "wb"));
    // Without a stream, nothing else owns the descriptor.
    if (!stream) close(descriptor);
    return stream;
}

UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access, unsigned long& error)
{
    UniqueFile stream = openPlainFile(file, access);
    error = stream ? 0 : static_cast<unsigned long>(errno);
    return stream;
}

bool seekFile(std::FILE* file, std::uint64_t offset)
{
    // off_t is signed: a larger offset would turn negative.
    return offset <= static_cast<std::uint64_t>(INT64_MAX) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool isRegularFile(std::FILE* file)
{
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

bool isLink(const std::filesystem::path& file)
{
    struct stat status {};
    return lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool ownedByAnother(const std::filesystem::path& file)
{
    struct stat status {};
    return lstat(file.c_str(), &status) == 0 && !trustedOwner(status.st_uid);
}
