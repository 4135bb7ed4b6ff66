#include "platform/install_dir.h"

#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The SID as text ("S-1-5-…"); "" when it cannot be told.
std::string sidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
    const std::string result = toUtf8(text);
    LocalFree(text);
    return result;
}

std::string currentUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    const UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return "";
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::optional<std::string> folderOwner(const fs::path& folder)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return std::nullopt;
    const std::string text = sidText(owner);
    LocalFree(descriptor);
    return text;
}

} // namespace

fs::path installDirectory()
{
    wchar_t buffer[MAX_PATH];
    std::wstring profile;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, buffer))) profile = buffer;
    // Without a profile this is "Kelvra_Launcher", under the current folder.
    return fs::path(profile) / L"Kelvra_Launcher";
}

std::optional<std::string> prepareInstallFolder(const fs::path& folder)
{
    // "C:\…" or "\\server\…": neither "\…" (the current drive's root) nor "C:…".
    if (!folder.has_root_name() || !folder.has_root_directory()) return "not an absolute path";
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) return "not a folder";
    fs::create_directories(folder, error);
    if (error) return "cannot be created: " + error.message();
    if (!fs::is_directory(folder, error)) return "not a folder";
    const auto owner = folderOwner(folder);
    if (!owner) return "its owner cannot be read";
    // SYSTEM and the Administrators group, beside this user.
    return folderRefusal({*owner, false}, {currentUser(), "S-1-5-18", "S-1-5-32-544"});
}
