// Keys and text values of the Windows registry: an open key is closed when
// its owner goes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// The key at path under root, opened with these rights (and registry view);
// empty when it cannot be opened.
UniqueKey openKey(HKEY root, const std::wstring& path, REGSAM access);

// A REG_SZ value (or REG_EXPAND_SZ, which is taken expanded), "" when there
// is none.
std::wstring textValue(HKEY key, const wchar_t* name);
