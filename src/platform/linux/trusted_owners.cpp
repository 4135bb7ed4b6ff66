/*
 * Gives the effective user's id and root's "0", built once.
 */
#include "platform/trusted_owners.h"

#include <unistd.h>

const TrustedOwners& trustedOwners()
{
    static const TrustedOwners owners{std::to_string(geteuid()), {"0"}};
    return owners;
}
