/*
 * Looks up password and group entries to decide whether a group belongs to the current user alone.
 * The lookups retry with a doubled buffer while the system reports ERANGE.
 */
#include "platform/linux/accounts.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::size_t suggestedBufferSize(int name)
{
    const long suggested = sysconf(name);
    // sysconf gives -1 when it has no suggestion; the result must stay above zero, or doubling it
    // would never grow the buffer.
    return suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
}

// Every name of the group's member list is this one.
bool onlyMember(gid_t group, const std::string& name)
{
    std::vector<char> buffer(suggestedBufferSize(_SC_GETGR_R_SIZE_MAX));
    struct group entry {};
    struct group* found = nullptr;
    while (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return false;
    // An empty list passes, since primary members need not be listed here.
    for (char** member = found->gr_mem; *member; ++member)
        if (name != *member) return false;
    return true;
}

// No account but this one has the group as its primary group.
bool noOtherAccountsGroup(gid_t group, uid_t user)
{
    bool alone = true;
    // Rewinds the process-wide cursor that getpwent advances, so the scan starts at the first
    // entry; no other thread may walk it meanwhile.
    setpwent();
    while (const passwd* entry = getpwent()) {
        if (entry->pw_gid == group && entry->pw_uid != user) {
            alone = false;
            break;
        }
    }
    endpwent();
    return alone;
}

} // namespace

std::optional<Account> passwordEntry(uid_t user)
{
    std::vector<char> buffer(suggestedBufferSize(_SC_GETPW_R_SIZE_MAX));
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    // The entry's pointers lead into buffer, so the strings are copied before it goes.
    return Account{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : "", found->pw_gid};
}

bool isPrivateGroup(gid_t group)
{
    const uid_t user = geteuid();
    const auto account = passwordEntry(user);
    // The account check comes first because the later tests use its name; the scan of all accounts
    // runs last, only if the rest holds.
    return account && account->group == group && onlyMember(group, account->name) && noOtherAccountsGroup(group, user);
}
