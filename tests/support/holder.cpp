// Holds files as a virus scanner does: each file of a folder with one of the
// given names is opened for reading, sharing reading and writing but not
// deletion, as soon as it is seen (one there at the start too), and held for
// a while; so it can be neither renamed nor removed meanwhile. With
// --no-sharing first, it shares nothing: the file cannot even be read.
//   holder.exe [--no-sharing] <folder> <hold milliseconds> <run milliseconds> <name>...
// Writes the file holder-ready beside itself once it watches, and ends after
// the run's time, letting every file go.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Held {
    HANDLE handle;
    ULONGLONG until;
};

std::wstring ownFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool sharing = argc < 2 || std::wstring(argv[1]) != L"--no-sharing";
    if (!sharing) {
        --argc;
        ++argv;
    }
    if (argc < 5) return 2;
    const std::wstring folder = argv[1];
    const ULONGLONG hold = std::wcstoull(argv[2], nullptr, 10);
    const ULONGLONG end = GetTickCount64() + std::wcstoull(argv[3], nullptr, 10);
    std::map<std::wstring, Held> seen;
    CloseHandle(
        CreateFileW((ownFolder() + L"\\holder-ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    while (GetTickCount64() < end) {
        for (int i = 4; i < argc; ++i) {
            const std::wstring name = argv[i];
            if (seen.count(name)) continue;
            const HANDLE handle =
                CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ,
                            sharing ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle != INVALID_HANDLE_VALUE) seen[name] = {handle, GetTickCount64() + hold};
        }
        for (auto& [name, held] : seen)
            if (held.handle && GetTickCount64() >= held.until) {
                CloseHandle(held.handle);
                held.handle = nullptr;
            }
        Sleep(1);
    }
    return 0;
}
