#include "platform/atomic_file.h"

#include "platform/path_suffix.h"

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : AtomicFile(target, withSuffix(target, ".part"), Start::Anew)
{
}

bool AtomicFile::write(const char* data, std::size_t size)
{
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

void AtomicFile::buffer()
{
    buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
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
