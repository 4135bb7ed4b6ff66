#include "app/bootstrap.h"
#include "app/close_prompt.h"
#include "app/console.h"
#include "platform/library_search.h"
#include "settings/settings.h"

#include <string>

// Runs the bootstrapper, which takes no arguments; "--version" alone prints
// the program's own version instead, on one line, and "--build-info" alone
// what the program was built with.
int main(int argc, char** argv)
{
    restrictLibrarySearch();
    const std::string option = argc == 2 ? argv[1] : "";
    if (option == "--version") {
        printLine(BOOTSTRAPPER_VERSION);
        return 0;
    }
    if (option == "--build-info") {
        for (const std::string& line : BUILD_INFO) printLine(line);
        return 0;
    }
    const int status = runBootstrap();
    waitBeforeClosing(status);
    return status;
}
