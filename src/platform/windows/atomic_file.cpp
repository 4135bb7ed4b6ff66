#include "platform/atomic_file.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <system_error>

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : target_(target), temporary_(target.native() + L".part")
{
    file_ = _wfopen(temporary_.c_str(), L"wb");
    if (!file_)
        throw std::filesystem::filesystem_error("Cannot create the temporary file", temporary_,
                                                std::error_code(errno, std::generic_category()));
    buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
    std::setvbuf(file_, buffer_.get(), _IOFBF, BUFFER_SIZE);
}

AtomicFile::~AtomicFile()
{
    if (file_) std::fclose(file_);
    if (!committed_) _wremove(temporary_.c_str());
}

bool AtomicFile::write(const char* data, std::size_t size)
{
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

bool AtomicFile::commit()
{
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0
        && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))));
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    committed_ = flushed && closed
        && MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return committed_;
}
