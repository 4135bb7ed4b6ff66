/*
 * Looks for a file in the folders of PATH, in their order, and returns the first match that is not
 * a folder, or an empty path. Entries that are not absolute are skipped, so the current folder has
 * no say in the result.
 */
#include "platform/search_path.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <sstream>

namespace fs = std::filesystem;

namespace {

std::wstring searchPath()
{
    std::wstring value(1024, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size()));
        // On success the length leaves out the ending null; otherwise it is the size needed, null
        // included. An unset PATH gives 0 and so an empty text.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

} // namespace

fs::path findOnSearchPath(const std::string& fileName)
{
    std::wistringstream folders(searchPath());
    for (std::wstring folder; std::getline(folders, folder, L';');) {
        // The quotes around an entry are not part of the folder's name.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        const fs::path base(folder);
        if (folder.empty() || !base.is_absolute()) continue;
        const fs::path candidate = base / toWide(fileName);
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
    }
    return {};
}
