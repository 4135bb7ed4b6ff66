/*
 * Finds candidate Java homes on Windows, from the JAVA_HOME variable and from what installers
 * leave in the registry. The registry search walks a table of known keys under both the machine
 * and user roots and in both registry views, lists the installations below each key, and reads the
 * home from each. Nothing here checks that a home exists or holds a Java program.
 */
#include "platform/java_runtime.h"

#include "platform/windows/registry.h"

#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace fs = std::filesystem;

const char* const JAVA_PROGRAM = "java.exe";
const char* const JAVA_WINDOWLESS_PROGRAM = "javaw.exe";

namespace {

// Where installers record Java homes: under each key, one subkey per
// installation (named after its version, in no fixed form), and below that,
// at `below`, the value naming the home.
struct Record {
    const wchar_t* key;
    const wchar_t* below;
    const wchar_t* value;
};

const Record RECORDS[] = {
    {L"SOFTWARE\\JavaSoft\\JDK", L"", L"JavaHome"},
    {L"SOFTWARE\\JavaSoft\\JRE", L"", L"JavaHome"},
    {L"SOFTWARE\\JavaSoft\\Java Development Kit", L"", L"JavaHome"},
    {L"SOFTWARE\\JavaSoft\\Java Runtime Environment", L"", L"JavaHome"},
    {L"SOFTWARE\\Eclipse Adoptium\\JDK", L"hotspot\\MSI", L"Path"},
    {L"SOFTWARE\\Eclipse Adoptium\\JRE", L"hotspot\\MSI", L"Path"},
    {L"SOFTWARE\\Eclipse Adoptium\\JDK", L"openj9\\MSI", L"Path"},
    {L"SOFTWARE\\Eclipse Adoptium\\JRE", L"openj9\\MSI", L"Path"},
    {L"SOFTWARE\\AdoptOpenJDK\\JDK", L"hotspot\\MSI", L"Path"},
    {L"SOFTWARE\\AdoptOpenJDK\\JRE", L"hotspot\\MSI", L"Path"},
    {L"SOFTWARE\\Eclipse Foundation\\JDK", L"hotspot\\MSI", L"Path"},
    {L"SOFTWARE\\Microsoft\\JDK", L"hotspot\\MSI", L"Path"},
    {L"SOFTWARE\\Azul Systems\\Zulu", L"", L"InstallationPath"},
    {L"SOFTWARE\\BellSoft\\Liberica", L"", L"InstallationPath"},
};

std::vector<std::wstring> subkeys(HKEY key)
{
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExW overwrites length with that of the name found, so it is set back to the
        // full buffer, in characters, on every pass.
        DWORD length = sizeof name / sizeof name[0];
        const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return names;
        if (status == ERROR_SUCCESS) names.emplace_back(name, length);
    }
}

} // namespace

fs::path javaHomeVariable()
{
    const wchar_t* home = _wgetenv(L"JAVA_HOME");
    // _wgetenv returns null for an unset variable, and a path must not be built from null.
    return home ? fs::path(home) : fs::path();
}

std::vector<fs::path> registeredJavaHomes()
{
    std::vector<fs::path> homes;
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // 32-bit and 64-bit installers can write to separate views of the same key, so one view
        // alone could miss homes.
        for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            for (const Record& record : RECORDS) {
                const UniqueKey key = openKey(root, record.key, KEY_READ | view);
                if (!key) continue;
                for (const std::wstring& name : subkeys(key.get())) {
                    std::wstring path = std::wstring(record.key) + L"\\" + name;
                    // With the subkey "21" the first record gives "SOFTWARE\JavaSoft\JDK\21",
                    // while an Adoptium record goes on to "...\JDK\21\hotspot\MSI".
                    if (*record.below) path += std::wstring(L"\\") + record.below;
                    const UniqueKey installation = openKey(root, path, KEY_READ | view);
                    if (!installation) continue;
                    // Closing separators are dropped so that "C:\Java\" and "C:\Java" count as one
                    // home.
                    std::wstring home = textValue(installation.get(), record.value);
                    while (!home.empty() && (home.back() == L'\\' || home.back() == L'/')) home.pop_back();
                    // Both views or several records can name the same home; the first find keeps
                    // its place, so machine-wide homes precede those found only for the user.
                    if (!home.empty() && std::find(homes.begin(), homes.end(), fs::path(home)) == homes.end())
                        homes.emplace_back(home);
                }
            }
        }
    }
    return homes;
}
