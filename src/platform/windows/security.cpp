/*
 * Reads who owns a file, by handle or by name, as SID text. The two forms of ownerOf differ only
 * in the Windows call; ownerIn deals with the outcome of both.
 */
#include "platform/windows/security.h"

#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

std::optional<std::string> ownerIn(DWORD error, PSID owner, PSECURITY_DESCRIPTOR descriptor)
{
    // The owner's SID lies inside the descriptor, so the descriptor must be held until sidText has
    // made its text.
    const LocalMemory<void> held(descriptor);
    if (error != ERROR_SUCCESS) return std::nullopt;
    return sidText(owner);
}

} // namespace

std::string sidText(PSID sid)
{
    wchar_t* text = nullptr;
    // An owner whose SID cannot be written as text thus comes out of ownerOf as "", not as
    // nullopt.
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
    const LocalMemory<void> held(text);
    return toUtf8(text);
}

std::optional<std::string> ownerOf(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor);
    return ownerIn(error, owner, descriptor);
}

std::optional<std::string> ownerOf(const std::filesystem::path& file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                              nullptr, nullptr, &descriptor);
    return ownerIn(error, owner, descriptor);
}
