#include "platform/browser.h"

#include <cstdlib>

// Only the program's own fixed addresses come here, so the command
// interpreter never sees outside text.
void openInBrowser(const std::string& url)
{
    static_cast<void>(std::system(("start " + url).c_str()));
}
