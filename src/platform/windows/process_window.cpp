#include "platform/windows/process_window.h"

#include "platform/windows/handle.h"

#include <tlhelp32.h>

#include <set>
#include <utility>
#include <vector>

namespace {

BOOL CALLBACK addVisibleWindow(HWND window, LPARAM owners)
{
    DWORD process = 0;
    if (IsWindowVisible(window) && GetWindowThreadProcessId(window, &process))
        reinterpret_cast<std::set<DWORD>*>(owners)->insert(process);
    return TRUE;
}

// The process and those it started, theirs too, by the parents the
// system's list of processes names.
std::set<DWORD> processTree(DWORD root)
{
    std::set<DWORD> tree{root};
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return tree;
    std::vector<std::pair<DWORD, DWORD>> parents; // process, parent
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found; found = Process32NextW(snapshot.get(), &entry))
        parents.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [process, parent] : parents)
            if (tree.count(parent) && tree.insert(process).second) grew = true;
    }
    return tree;
}

} // namespace

bool windowShown(DWORD processId)
{
    // The owners of the visible top-level windows first: the list of
    // processes is read only when one of them is another process.
    std::set<DWORD> owners;
    EnumWindows(addVisibleWindow, reinterpret_cast<LPARAM>(&owners));
    if (owners.empty() || owners.count(processId)) return !owners.empty();
    for (const DWORD process : processTree(processId))
        if (owners.count(process)) return true;
    return false;
}
