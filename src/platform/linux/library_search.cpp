#include "platform/library_search.h"

// Shared objects come from the dynamic linker's fixed folders, which no
// download or current folder is part of: nothing to restrict.
void restrictLibrarySearch() {}
