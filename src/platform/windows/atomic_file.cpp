/*
 * Puts a temporary file in its target's place once it is flushed to disk and closed; the
 * destructor deletes it when neither committed nor kept.
 */
#include "platform/atomic_file.h"

#include "platform/held_file.h"

#include <windows.h>
#include <io.h>

AtomicFile::~AtomicFile()
{
    if (file_) std::fclose(file_);
    if (!committed_ && !kept_) _wremove(temporary_.c_str());
}

bool AtomicFile::restart()
{
    return file_ && std::fflush(file_) == 0 && _chsize_s(_fileno(file_), 0) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
}

bool AtomicFile::commit()
{
    if (!file_) return false;
    const bool flushed =
        std::fflush(file_) == 0 && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))));
    const bool closed = std::fclose(file_) == 0;
    // Null even when closing failed, so the destructor does not close the stream again.
    file_ = nullptr;
    committed_ = flushed && closed && renameWaiting(temporary_, target_);
    return committed_;
}
