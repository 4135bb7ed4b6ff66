/*
 * Tells whether the standard streams are consoles, and writes text to them in the way each kind
 * needs.
 */
#include "platform/terminal.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <cstdio>

namespace {

bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    // The call succeeds only for a console, so a file or pipe gives false; the mode itself is not
    // used.
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

} // namespace

bool standardInputIsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

bool standardOutputIsTerminal()
{
    return isConsole(STD_OUTPUT_HANDLE);
}

void writeStandard(StandardStream stream, const std::string& text)
{
    const bool output = stream == StandardStream::Output;
    const DWORD standardHandle = output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    if (!isConsole(standardHandle)) {
        std::FILE* file = output ? stdout : stderr;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        return;
    }
    std::wstring wide;
    for (const wchar_t c : toWide(text)) {
        // WriteConsoleW bypasses the C runtime and its newline translation, so "a\nb" is made
        // "a\r\nb" here.
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(standardHandle), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}
