/*
 * Finds an executable regular file in the folders of PATH, the first match winning; an empty path
 * means none was found.
 */
#include "platform/search_path.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path findOnSearchPath(const std::string& fileName)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // What an empty or relative entry means depends on the current folder, so only absolute
        // ones are searched.
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / fileName;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
