#include "app/bootstrap.h"
#include "app/close_prompt.h"
#include "app/console.h"
#include "platform/library_search.h"
#include "settings/settings.h"

#include <string>

// Runs the bootstrapper, which takes no arguments; "--version" alone prints
// the program's own version instead.
int main(int argc, char** argv)
{
    restrictLibrarySearch();
    if (argc == 2 && std::string(argv[1]) == "--version") {
        printLine(BOOTSTRAPPER_VERSION);
        return 0;
    }
    const int status = runBootstrap();
    waitBeforeClosing(status);
    return status;
}
