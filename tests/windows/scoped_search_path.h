// Sets the search path (PATH) while it lives, and puts back the one before.
#pragma once

#include <windows.h>

#include <string>

class ScopedSearchPath {
public:
    explicit ScopedSearchPath(const std::wstring& value) : saved_(32768, L'\0')
    {
        saved_.resize(GetEnvironmentVariableW(L"PATH", saved_.data(), static_cast<DWORD>(saved_.size())));
        SetEnvironmentVariableW(L"PATH", value.c_str());
    }
    ~ScopedSearchPath() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    std::wstring saved_;
};
