/*
 * Opens registry keys and reads their text values, with an empty result for any failure.
 */
#include "platform/windows/registry.h"

#include <cwchar>

UniqueKey openKey(HKEY root, const std::wstring& path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return UniqueKey(key);
}

std::wstring textValue(HKEY key, const wchar_t* name)
{
    DWORD size = 0;
    // Asks for the size alone, which is in bytes and counts the ending null: "abc" needs at least
    // 8.
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) return {};
    // Drops the ending null and whatever follows it.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}
