#include "platform/atomic_file.h"

namespace {

std::filesystem::path partOf(const std::filesystem::path& target)
{
    std::filesystem::path part = target;
    part += ".part";
    return part;
}

} // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target) : AtomicFile(target, partOf(target), Start::Anew) {}

bool AtomicFile::write(const char* data, std::size_t size)
{
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

void AtomicFile::buffer()
{
    buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
    std::setvbuf(file_, buffer_.get(), _IOFBF, BUFFER_SIZE);
}
