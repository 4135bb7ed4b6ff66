/*
 * Names the programs that hold a file, as the Restart Manager reports them, and renames or deletes
 * files that may be held. Both changes hand heldFiles().retry a callback that makes one attempt.
 * It answers Done, or stores the system's error and answers with what failedTry makes of that
 * error and the file's attributes.
 */
#include "platform/held_file.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <restartmanager.h>

namespace {

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using EndSession = DWORD(WINAPI*)(DWORD);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);

// rstrtmgr.dll is no known DLL: taken from System32 only, and only here.
class RestartManager {
public:
    RestartManager() : library_(LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
    ~RestartManager()
    {
        if (library_) FreeLibrary(library_);
    }
    RestartManager(const RestartManager&) = delete;
    RestartManager& operator=(const RestartManager&) = delete;

    // Null when the library did not load or lacks the function; a pointer from here is good only
    // while this object lives.
    template <class Function>
    Function get(const char* name) const
    {
        return library_ ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library_, name))) : nullptr;
    }

private:
    HMODULE library_;
};

} // namespace

std::vector<std::string> programsHolding(const std::filesystem::path& file)
{
    const RestartManager manager;
    const auto start = manager.get<StartSession>("RmStartSession");
    const auto end = manager.get<EndSession>("RmEndSession");
    const auto registerResources = manager.get<RegisterResources>("RmRegisterResources");
    const auto getList = manager.get<GetList>("RmGetList");
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    // start is tried last, so it runs only with all four functions found, and no session is open
    // when this line returns.
    if (!start || !end || !registerResources || !getList || start(&session, 0, key) != ERROR_SUCCESS) return {};
    std::vector<std::string> holders;
    LPCWSTR name = file.c_str();
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    // With room for none, a held file answers ERROR_MORE_DATA and sets needed; should more holders
    // appear before the second call, that one fails and the list stays empty.
    if (registerResources(session, 1, &name, 0, nullptr, 0, nullptr) == ERROR_SUCCESS
        && getList(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA && needed > 0) {
        std::vector<RM_PROCESS_INFO> found(needed);
        count = needed;
        if (getList(session, &needed, &count, found.data(), &reasons) == ERROR_SUCCESS)
            for (UINT i = 0; i < count; ++i)
                holders.push_back(toUtf8(found[i].strAppName) + " (process "
                                  + std::to_string(found[i].Process.dwProcessId) + ")");
    }
    end(session);
    return holders;
}

FileTry failedTry(const std::filesystem::path& file, unsigned long error)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A missing file's attributes come back with all bits set, so exists must guard the read-only
    // test.
    return windowsFileTry(error, exists, exists && (attributes & FILE_ATTRIBUTE_READONLY));
}

bool renameWaiting(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return heldFiles().retry(from, [&](unsigned long& error) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileTry::Done;
        // Read before failedTry, whose own system call can change the last error.
        error = GetLastError();
        // The replaced file may be the one held, or read-only.
        const FileTry target = failedTry(to, error);
        return target == FileTry::Held ? target : failedTry(from, error);
    });
}

bool removeWaiting(const std::filesystem::path& file)
{
    return heldFiles().retry(file, [&](unsigned long& error) {
        if (DeleteFileW(file.c_str())) return FileTry::Done;
        error = GetLastError();
        // A file already gone, or whose folder is, counts as removed.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileTry::Done;
        return failedTry(file, error);
    });
}
