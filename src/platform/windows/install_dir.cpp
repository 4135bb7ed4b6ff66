#include "platform/install_dir.h"

#include "platform/windows/handle.h"
#include "platform/windows/security.h"
#include "platform/windows/wide_text.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>

namespace fs = std::filesystem;

namespace {

// What lets an account add to a folder, write, delete, or change its access
// list or owner.
constexpr DWORD CHANGING_RIGHTS = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC
                                  | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::string errorText(const char* what, DWORD error)
{
    return std::string(what) + " (Windows error " + std::to_string(error) + ")";
}

// The protected access list of a folder this program makes or mends: full
// control for the trusted owners, inherited by all that is made in it, and
// nothing inherited from the folder above.
LocalMemory<void> protectedDescriptor(const TrustedOwners& trusted)
{
    std::string text = "D:P(A;OICI;FA;;;" + trusted.user + ")";
    for (const std::string& account : trusted.system) text += "(A;OICI;FA;;;" + account + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(toWide(text).c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    return LocalMemory<void>(descriptor);
}

// Whether the list lets an account that is not trusted change the folder or
// what is in it (entries inherited by its files count too); no list at all
// lets everyone.
bool othersMayChange(const ACL* list, const TrustedOwners& trusted)
{
    if (!list) return true;
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(list), index, &entry)) return true;
        if (static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & CHANGING_RIGHTS) != 0 && !trusted.trusts(sidText(&allowed->SidStart))) return true;
    }
    return false;
}

// Makes the folders of the path that are missing, each with the protected list.
std::optional<std::string> createFolders(const fs::path& folder, const TrustedOwners& trusted)
{
    const LocalMemory<void> descriptor = protectedDescriptor(trusted);
    if (!descriptor) return errorText("its access list cannot be made", GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (!made.has_relative_path() || GetFileAttributesW(made.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        if (!CreateDirectoryW(made.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
            return errorText("cannot be created", GetLastError());
    }
    return std::nullopt;
}

// Gives an existing folder of a trusted owner the protected list when its
// list lets others change it.
std::optional<std::string> makePrivate(const fs::path& folder, const TrustedOwners& trusted)
{
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    const DWORD error =
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &list, nullptr, &held);
    const LocalMemory<void> current(held);
    if (error != ERROR_SUCCESS) return errorText("its owner cannot be read", error);
    if (auto refused = installFolderRefusal({sidText(owner)}, trusted)) return refused;
    if (!othersMayChange(list, trusted)) return std::nullopt;
    const LocalMemory<void> descriptor = protectedDescriptor(trusted);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL own = nullptr;
    if (!descriptor || !GetSecurityDescriptorDacl(descriptor.get(), &present, &own, &defaulted))
        return errorText("its access list cannot be made", GetLastError());
    const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, own, nullptr);
    if (set != ERROR_SUCCESS) return errorText("others can change it, and its access list cannot be replaced", set);
    return std::nullopt;
}

std::optional<std::string> prepare(const fs::path& folder)
{
    // "C:\…" or "\\server\…": neither "\…" (the current drive's root) nor "C:…".
    if (!folder.has_root_name() || !folder.has_root_directory()) return "not an absolute path";
    const TrustedOwners& trusted = trustedOwners();
    if (auto failed = createFolders(folder, trusted)) return failed;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errorText("cannot be read", GetLastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a link";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "not a folder";
    return makePrivate(folder, trusted);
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

std::optional<FolderProblem> prepareInstallFolder(const fs::path& folder)
{
    if (auto refused = prepare(folder)) return FolderProblem{folder, *refused};
    return std::nullopt;
}
