#include "platform/install_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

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
    EXPECT_EQ(prepareInstallFolder(folder), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(prepareInstallFolder(folder), std::nullopt);
    std::filesystem::remove_all(folder.parent_path());
}

} // namespace
