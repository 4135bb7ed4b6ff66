/*
 * Judges from a folder's owner and write permissions whether it may lead to the install folder or
 * be it. Both checks test the owner first and return the first reason that applies, or nothing
 * when the folder passes.
 */
#include "platform/install_dir.h"

#include <algorithm>

namespace {

const char* const FOREIGN = "another user owns it";
const char* const EVERYONE_WRITES = "every user can write to it";
const char* const GROUP_WRITES = "other users of its group can write to it";

} // namespace

std::optional<std::string> wayFolderRefusal(const FolderAccess& folder, const TrustedOwners& trusted)
{
    if (!trusted.trusts(folder.owner)) return FOREIGN;
    const bool systems = std::find(trusted.system.begin(), trusted.system.end(), folder.owner) != trusted.system.end();
    // Must precede the write checks: a system-owned sticky folder passes although everyone can
    // write to it.
    if (folder.sticky && systems) return std::nullopt;
    if (folder.everyoneCanWrite) return EVERYONE_WRITES;
    if (folder.groupCanWrite) return GROUP_WRITES;
    return std::nullopt;
}

std::optional<std::string> installFolderRefusal(const FolderAccess& folder, const TrustedOwners& trusted)
{
    if (!trusted.trusts(folder.owner)) return FOREIGN;
    if (folder.everyoneCanWrite) return EVERYONE_WRITES;
    if (folder.groupCanWrite && folder.owner != trusted.user) return GROUP_WRITES;
    return std::nullopt;
}
