// Prints the version resource of an exe, as Explorer shows it: the
// FileVersion text, then the file version numbers, e.g. "1.0.1 1.0.1.0".
// Exit status 1 when the exe has none.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) return 2;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], nullptr);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, info.data())) return 1;

    wchar_t* text = nullptr;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&text),
                        &length)
        || !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
        return 1;
    std::printf("%ls %u.%u.%u.%u\n", text, HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return 0;
}
