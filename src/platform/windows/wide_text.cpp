/*
 * Converts text between UTF-8 and UTF-16 with two calls each way: the first measures the result,
 * the second fills a string of exactly that length.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

std::wstring toWide(const std::string& text)
{
    const int size = static_cast<int>(text.size());
    // For empty text the call returns 0, so the result is empty too.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(const std::wstring& text)
{
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}
