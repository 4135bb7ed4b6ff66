#include "platform/library_search.h"

#include <windows.h>

#include <initializer_list>

// winhttp.dll, bcrypt.dll and crypt32.dll are no known DLLs, so Windows
// would look for them in the program's folder first. They are delay-loaded, and loaded here
// from System32 before anything else asks for them: a system DLL that loads
// one of them by name later gets the copy already in the process. They stay
// loaded for the life of the process.
void restrictLibrarySearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    for (const wchar_t* library : {L"winhttp.dll", L"bcrypt.dll", L"crypt32.dll"})
        LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}
