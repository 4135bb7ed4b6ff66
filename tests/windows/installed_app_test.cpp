// Windows: the uninstall entry gives the new version only when it is the
// entry of the program's own folder, however that folder is written; an
// entry of another folder, or none, is left as it is.
#include "platform/installed_app.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The bare name goes to recordInstalledVersion(), the full path below to the test's own registry
// calls; the last part of that path must stay equal to this name.
const std::string ENTRY = "KelvraLauncherTest";
const wchar_t* const ENTRY_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelvraLauncherTest";

// RegSetKeyValueW creates the key if it is missing, which is how a test brings the entry into
// being. The size is in bytes and includes the terminating null: "1.0.0" takes (5 + 1) * 2 = 12. A
// failed ASSERT leaves this helper only, not the calling test.
void setValue(const wchar_t* name, const std::wstring& text)
{
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, ENTRY_KEY, name, REG_SZ, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// A value of the entry; nothing when the entry or the value is missing.
std::optional<std::wstring> value(const wchar_t* name)
{
    wchar_t text[512];
    // Counted in bytes, 1024 here. RegGetValueW ensures the terminating null that the wstring
    // below relies on, and a longer text fails and reads as nothing.
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, ENTRY_KEY, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

std::wstring upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

class InstalledApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registry keys outlive the process, so an entry left by an interrupted run is cleared
        // here. The result is ignored because usually there is none.
        RegDeleteTreeW(HKEY_CURRENT_USER, ENTRY_KEY);
        fs::create_directories(programFolder);
        fs::create_directories(otherFolder);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, ENTRY_KEY); }

    test_support::TempDir temp;
    // Both folders are built from temp, which therefore has to be declared before them.
    const fs::path programFolder = temp.path() / "Kelvra Launcher";
    const fs::path otherFolder = temp.path() / "Other";
};

TEST_F(InstalledApp, FollowsOnlyTheEntryOfTheProgramsOwnFolder)
{
    using Kind = InstalledAppRecord::Kind;
    const std::wstring own = programFolder.native();
    const struct {
        const char* what;
        std::optional<std::wstring> location; // none: the entry has no InstallLocation
        Kind kind;
    } cases[] = {
        {"the program's folder", own, Kind::Written},
        {"the same, with a backslash after it", own + L"\\", Kind::Written},
        {"the same, in capitals", upper(own), Kind::Written},
        {"the same, through a dot", own + L"\\.", Kind::Written},
        {"another folder", otherFolder.native(), Kind::OtherFolder},
        {"the folder above it", temp.path().native(), Kind::OtherFolder},
        {"a folder that does not exist", own + L" 2", Kind::OtherFolder},
        {"an empty location", std::wstring(), Kind::OtherFolder},
        {"no location", std::nullopt, Kind::OtherFolder},
    };
    for (const auto& c : cases) {
        // Without a fresh start, the "no location" row would still find the InstallLocation
        // written for the row before it.
        RegDeleteTreeW(HKEY_CURRENT_USER, ENTRY_KEY);
        // This value alone creates the entry, so it exists even in the row without a location.
        setValue(L"DisplayVersion", L"1.0.0");
        if (c.location) setValue(L"InstallLocation", *c.location);
        const InstalledAppRecord record = recordInstalledVersion(ENTRY, programFolder, "1.0.1");
        EXPECT_EQ(record.kind, c.kind) << c.what << ": " << record.detail;
        // An entry of another folder must keep 1.0.0; checking the kind alone would miss a version
        // written by mistake.
        EXPECT_EQ(value(L"DisplayVersion"), c.kind == Kind::Written ? L"1.0.1" : L"1.0.0") << c.what;
        // The detail repeats the location as it was recorded, in UTF-8; a missing location and an
        // empty one both give empty text.
        if (c.kind == Kind::OtherFolder)
            EXPECT_EQ(record.detail, fs::path(c.location.value_or(L"")).u8string()) << c.what;
    }
}

TEST_F(InstalledApp, WritesNoEntryWhereThereIsNone)
{
    const InstalledAppRecord record = recordInstalledVersion(ENTRY, programFolder, "1.0.1");
    EXPECT_EQ(record.kind, InstalledAppRecord::Kind::NoEntry) << record.detail;
    HKEY key = nullptr;
    // Opening, unlike setting a value, does not create the key, so this error shows that the call
    // above made none. The handle stays null and needs no closing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ENTRY_KEY, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

} // namespace
