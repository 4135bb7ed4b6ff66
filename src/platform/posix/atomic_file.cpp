/*
 * Writes a file so that its name shows either the old content or the complete new one. Data goes
 * to a ".part" file beside the target, and commit flushes, syncs and closes it before renaming it
 * over the target. Without a successful commit the destructor removes the temporary file.
 */
#include "platform/atomic_file.h"

#include "platform/posix/handles.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Makes a rename in the directory durable; best effort.
void syncDirectory(const fs::path& directory)
{
    // A target given as a bare file name has an empty parent path, which stands for the current
    // folder.
    const FileDescriptor folder(open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) fsync(folder.get());
}

} // namespace

AtomicFile::AtomicFile(const fs::path& target) : target_(target), temporary_(target)
{
    temporary_ += ".part";
    std::remove(temporary_.c_str());
    // The x refuses a name that exists, so the leftover of an earlier run is removed first; the e
    // closes the file on exec.
    file_ = std::fopen(temporary_.c_str(), "wbxe");
    if (!file_)
        throw fs::filesystem_error("Cannot create the temporary file", temporary_,
                                   std::error_code(errno, std::generic_category()));
    // The stream uses this buffer until it is closed, so buffer_ must outlive file_.
    buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
    std::setvbuf(file_, buffer_.get(), _IOFBF, BUFFER_SIZE);
}

AtomicFile::~AtomicFile()
{
    if (file_) std::fclose(file_);
    if (!committed_) std::remove(temporary_.c_str());
}

bool AtomicFile::write(const char* data, std::size_t size)
{
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

bool AtomicFile::commit()
{
    if (!file_) return false;
    // fsync sees only what has left the stdio buffer, so the flush comes first.
    const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const bool closed = std::fclose(file_) == 0;
    // Cleared even after a failure, so the destructor does not close the stream twice and later
    // writes return false.
    file_ = nullptr;
    if (!flushed || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    syncDirectory(target_.parent_path());
    return true;
}
