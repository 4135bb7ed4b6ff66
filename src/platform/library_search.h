// Keeps libraries that the program loads on demand to the system's own
// folder, so that none planted beside the program or in the current folder
// is loaded in their place. Called first thing in main.
#pragma once

void restrictLibrarySearch();
