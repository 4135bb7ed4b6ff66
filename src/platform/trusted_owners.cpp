#include "platform/trusted_owners.h"

#include <algorithm>

bool TrustedOwners::trusts(const std::string& owner) const
{
    if (owner.empty()) return false; // an owner that could not be told
    return owner == user || std::find(system.begin(), system.end(), owner) != system.end();
}
