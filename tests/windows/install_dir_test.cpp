#include "platform/install_dir.h"

#include "platform/windows/handle.h"
#include "platform/windows/security.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace {

TEST(InstallDirectory, IsKelvraLauncherInTheUserProfile)
{
    wchar_t profile[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, DWORD{MAX_PATH});

    const std::filesystem::path directory = installDirectory();
    EXPECT_TRUE(directory.is_absolute()) << directory;
    EXPECT_EQ(directory.native(), std::wstring(profile) + L"\\Kelvra_Launcher");
    EXPECT_TRUE(std::filesystem::is_directory(directory.parent_path())) << directory;
}

// Under Wine every file belongs to the one user, so a folder it makes is
// taken (the owners of others are tried in FolderRefusal's table).
TEST(PrepareInstallFolder, TakesAFolderOfTheUsersOwn)
{
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path folder = std::filesystem::path(temp) / L"kelvra-prepare" / L"Kelvra_Launcher";
    std::filesystem::remove_all(folder.parent_path());
    EXPECT_FALSE(prepareInstallFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(prepareInstallFolder(folder));
    std::filesystem::remove_all(folder.parent_path());
}

// The rights that the folder's access list gives accounts that are not
// trusted with it.
ACCESS_MASK rightsOfOthers(const std::filesystem::path& folder)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                    nullptr, &held),
              DWORD{ERROR_SUCCESS});
    const LocalMemory<void> descriptor(held);
    ACCESS_MASK rights = 0;
    for (DWORD index = 0; list && index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (GetAce(list, index, &entry) && static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            if (!trustedOwners().trusts(sidText(&allowed->SidStart))) rights |= allowed->Mask;
        }
    }
    return rights;
}

// A folder the program makes is the user's, SYSTEM's and the
// Administrators' alone; one whose list lets Everyone change it gets that
// list. (Wine shows no more of a list than the Linux mode it keeps: it never
// tells whether a list is protected from inheritance, and shows an entry of
// Everyone's for a folder that others may read, mode 0755.)
TEST(PrepareInstallFolder, GivesTheFolderAListOfTheUsersOwn)
{
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path made = std::filesystem::path(temp) / L"kelvra-list" / L"made" / L"Kelvra_Launcher";
    std::filesystem::remove_all(made.parent_path().parent_path());
    EXPECT_FALSE(prepareInstallFolder(made));
    for (const auto& folder : {made, made.parent_path()}) EXPECT_EQ(rightsOfOthers(folder), 0u) << folder;

    const std::filesystem::path lax = made.parent_path().parent_path() / L"Kelvra_Launcher";
    std::filesystem::create_directories(lax);
    PSECURITY_DESCRIPTOR held = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &held, nullptr));
    const LocalMemory<void> everyone(held);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(held, &present, &list, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(lax.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, list, nullptr),
              DWORD{ERROR_SUCCESS});
    ASSERT_NE(rightsOfOthers(lax) & FILE_ADD_FILE, 0u) << "Everyone may add files";
    EXPECT_FALSE(prepareInstallFolder(lax));
    // At most to read it, and what is in it.
    EXPECT_EQ(rightsOfOthers(lax) & ~(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE), 0u);
    std::filesystem::remove_all(made.parent_path().parent_path());
}

} // namespace
