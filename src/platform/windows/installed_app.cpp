/*
 * Updates the version shown for an app in the current user's list of installed programs, provided
 * the entry belongs to the given program folder. The entry is opened, its InstallLocation is
 * compared with that folder by file-system identity, and only on a match is DisplayVersion
 * written. Each way out is reported as a Kind, with text where there is more to tell.
 */
#include "platform/installed_app.h"

#include "platform/windows/handle.h"
#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <optional>
#include <tuple>

namespace fs = std::filesystem;

namespace {

const wchar_t* const UNINSTALL_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

using FolderIdentity = std::tuple<DWORD, DWORD, DWORD>;

// What tells a folder from every other: its volume and its index there;
// nothing when it cannot be opened or is no folder.
std::optional<FolderIdentity> folderIdentity(const fs::path& folder)
{
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Links are followed, so a
    // folder and a junction to it give the same identity.
    const UniqueHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information)
        || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FolderIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

std::string windowsError(const std::string& what, LSTATUS error)
{
    return what + " (Windows error " + std::to_string(error) + ")";
}

} // namespace

InstalledAppRecord recordInstalledVersion(const std::string& entry, const fs::path& programFolder,
                                          const std::string& version)
{
    using Kind = InstalledAppRecord::Kind;
    HKEY opened = nullptr;
    // Opening, not creating, leaves a missing entry missing.
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, (UNINSTALL_KEY + toWide(entry)).c_str(), 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE, &opened);
    if (status == ERROR_FILE_NOT_FOUND) return {Kind::NoEntry};
    if (status != ERROR_SUCCESS) return {Kind::Failed, windowsError("it cannot be opened", status)};
    const UniqueKey key(opened);
    const std::wstring location = textValue(key.get(), L"InstallLocation");
    const auto own = folderIdentity(programFolder);
    // The test of own must come before the comparison: two empty optionals are equal, so two
    // unreadable folders would pass as a match.
    if (location.empty() || !own || folderIdentity(location) != own) return {Kind::OtherFolder, toUtf8(location)};
    const std::wstring text = toWide(version);
    // The size is in bytes and counts the closing null: "1.2" gives (3 + 1) * 2 = 8.
    const LSTATUS written =
        RegSetValueExW(key.get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (written != ERROR_SUCCESS) return {Kind::Failed, windowsError("its DisplayVersion cannot be written", written)};
    return {Kind::Written};
}
