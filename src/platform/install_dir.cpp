#include "platform/install_dir.h"

#include <algorithm>

std::optional<std::string> folderRefusal(const FolderAccess& folder, const std::vector<std::string>& trustedOwners)
{
    if (std::find(trustedOwners.begin(), trustedOwners.end(), folder.owner) == trustedOwners.end())
        return "another user owns it";
    if (folder.everyoneCanWrite) return "every user can write to it";
    return std::nullopt;
}
