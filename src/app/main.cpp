#include "app/bootstrap.h"
#include "platform/library_search.h"

int main()
{
    restrictLibrarySearch();
    return runBootstrap();
}
