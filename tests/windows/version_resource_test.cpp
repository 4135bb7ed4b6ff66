// The product's exe carries the version resource and icon that Explorer shows;
// so does the exe named by KELVRA_RESOURCE_EXE, when set (a signed copy).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring exeUnderTest()
{
    const char* named = std::getenv("KELVRA_RESOURCE_EXE");
    // A Linux path, reached through Wine's drive for the Linux root.
    const std::string path = std::string("Z:") + (named && *named ? named : KELVRA_PRODUCT_EXE);
    return std::wstring(path.begin(), path.end());
}

std::wstring versionString(const std::vector<char>& info, const wchar_t* name)
{
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
    return std::wstring(value);
}

TEST(VersionResource, NamesTheProductAndItsVersion)
{
    const std::wstring exe = exeUnderTest();
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

    // The version the product is configured with (KELVRA_BOOTSTRAPPER_VERSION).
    const std::string version = KELVRA_PRODUCT_VERSION;
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3) << version;
    EXPECT_EQ(versionString(info, L"ProductName"), L"Kelvra Launcher");
    EXPECT_EQ(versionString(info, L"OriginalFilename"), L"KelvraLauncher.exe");
    EXPECT_EQ(versionString(info, L"FileVersion"), std::wstring(version.begin(), version.end()));
    EXPECT_EQ(versionString(info, L"ProductVersion"), std::wstring(version.begin(), version.end()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
}

TEST(VersionResource, CarriesTheApplicationIcon)
{
    const HMODULE exe = LoadLibraryExW(exeUnderTest().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    FreeLibrary(exe);
}

} // namespace
