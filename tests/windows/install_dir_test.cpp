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

} // namespace
