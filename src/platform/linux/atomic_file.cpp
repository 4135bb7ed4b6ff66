/*
 * Finishes a file written under a temporary name: commit flushes it to disk and renames it over
 * the target, and the destructor removes the temporary unless it was committed or kept.
 */
#include "platform/atomic_file.h"

#include "platform/held_file.h"
#include "platform/linux/handles.h"

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Makes a rename in the directory durable; best effort.
void syncDirectory(const fs::path& directory)
{
    const FileDescriptor folder(open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) fsync(folder.get());
}

} // namespace

AtomicFile::~AtomicFile()
{
    if (file_) std::fclose(file_);
    if (!committed_ && !kept_) std::remove(temporary_.c_str());
}

bool AtomicFile::restart()
{
    // Flushing first keeps buffered bytes from landing after the truncation; the seek is needed
    // because truncating leaves the file position where it was.
    return file_ && std::fflush(file_) == 0 && ftruncate(fileno(file_), 0) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
}

bool AtomicFile::commit()
{
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const bool closed = std::fclose(file_) == 0;
    // Cleared even on failure, so the destructor does not close it twice.
    file_ = nullptr;
    if (!flushed || !closed || !renameWaiting(temporary_, target_)) return false;
    committed_ = true;
    syncDirectory(target_.parent_path());
    return true;
}
