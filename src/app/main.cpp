#include "app/bootstrap.h"
#include "app/close_prompt.h"
#include "platform/library_search.h"

int main()
{
    restrictLibrarySearch();
    const int status = runBootstrap();
    waitBeforeClosing(status);
    return status;
}
