/*
 * Opens an address through xdg-open, and does nothing when the search path has none.
 */
#include "platform/browser.h"

#include "platform/linux/spawn_detached.h"
#include "platform/search_path.h"

void openInBrowser(const std::string& url)
{
    const std::filesystem::path opener = findOnSearchPath("xdg-open");
    if (!opener.empty()) spawnDetached(opener, {url});
}
