/*
 * Lists candidate Java homes, the system's records first and then the subfolders of the install
 * folder.
 */
#include "platform/java_runtime.h"

#include <algorithm>

namespace fs = std::filesystem;

std::vector<fs::path> installedJavaHomes(const fs::path& installFolder)
{
    std::vector<fs::path> homes = registeredJavaHomes();
    std::vector<fs::path> unpacked;
    std::error_code error;
    if (!installFolder.empty())
        for (fs::directory_iterator it(installFolder, error), end; !error && it != end; it.increment(error)) {
            std::error_code statusError;
            if (it->is_directory(statusError)) unpacked.push_back(it->path());
        }
    // Directory iteration has no defined order, so sorting keeps the result the same from run to
    // run.
    std::sort(unpacked.begin(), unpacked.end());
    for (const fs::path& home : unpacked)
        if (std::find(homes.begin(), homes.end(), home) == homes.end()) homes.push_back(home);
    return homes;
}
