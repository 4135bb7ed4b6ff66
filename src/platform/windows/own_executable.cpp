/*
 * Asks Windows for the running program's path, with a buffer that grows until the path fits.
 */
#include "platform/windows/own_executable.h"

#include <windows.h>

std::wstring ownExecutablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A length equal to the buffer's size means the path was cut off: after 260 characters the
        // next try has 520.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(2 * buffer.size());
    }
}
