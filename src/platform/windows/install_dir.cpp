#include "platform/install_dir.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

std::filesystem::path installDirectory()
{
    wchar_t buffer[MAX_PATH];
    std::wstring profile;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        profile = buffer;
    return std::filesystem::path(profile + L"\\Kelvra_Launcher");
}
