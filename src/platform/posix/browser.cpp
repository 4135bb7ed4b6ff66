/*
 * Asks spawnDetached for xdg-open with the URL as its only argument.
 */
#include "platform/browser.h"

#include "platform/posix/spawn_detached.h"

void openInBrowser(const std::string& url)
{
    spawnDetached("xdg-open", {url});
}
