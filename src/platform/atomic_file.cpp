/*
 * Opens the temporary file, gives it a large buffer and takes the writes; the target's path is
 * only remembered until commit. The one-argument constructor and writeFileAtomically() both build
 * on the general constructor, which starts anew or appends.
 */
#include "platform/atomic_file.h"

#include "base/path_suffix.h"
#include "platform/held_file.h"
#include "platform/plain_file.h"

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : AtomicFile(target, withSuffix(target, ".part"), Start::Anew)
{
}

AtomicFile::AtomicFile(const fs::path& target, const fs::path& temporary, Start start)
    : target_(target), temporary_(temporary)
{
    // What is there goes first (a link itself, not what it leads to), once
    // no other program holds it.
    if (start == Start::Anew) removeWaiting(temporary_);
    // release() hands the stream from its UniqueFile to file_, so closing it is this class's task
    // from here on.
    file_ = openPlainFile(temporary_, start == Start::Anew ? FileAccess::CreateNew : FileAccess::Append).release();
    if (!file_)
        throw fs::filesystem_error("Cannot create the temporary file", temporary_,
                                   std::error_code(errno, std::generic_category()));
    buffer();
}

bool AtomicFile::write(const char* data, std::size_t size)
{
    // True means that stdio took every byte; some may still sit in the buffer.
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

void AtomicFile::buffer()
{
    buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
    // setvbuf has to come before any other operation on the stream, and the buffer must outlive
    // the stream's use of it.
    std::setvbuf(file_, buffer_.get(), _IOFBF, BUFFER_SIZE);
}

bool writeFileAtomically(const std::filesystem::path& target, const std::string& text)
{
    try {
        AtomicFile file(target);
        return file.write(text.data(), text.size()) && file.commit();
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}
