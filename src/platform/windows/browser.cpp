#include "platform/browser.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <shellapi.h>

// The shell hands the address to the default browser; no command interpreter
// sees it.
void openInBrowser(const std::string& url)
{
    ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
