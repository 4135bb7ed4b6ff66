#include "platform/trusted_owners.h"

#include "platform/windows/handle.h"
#include "platform/windows/security.h"

#include <windows.h>

#include <vector>

namespace {

// The user of this process's token, as SID text; "" when it cannot be told.
std::string currentUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    const UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return "";
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

} // namespace

const TrustedOwners& trustedOwners()
{
    // SYSTEM and the Administrators group.
    static const TrustedOwners owners{currentUser(), {"S-1-5-18", "S-1-5-32-544"}};
    return owners;
}
