// The accounts and groups of the system's databases (password and group),
// as this user's install folder needs them.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// What the password database records of an account.
struct Account {
    std::string name;
    std::string home; // its home folder, as recorded (maybe empty or relative)
    gid_t group = 0;  // its primary group
};

std::optional<Account> passwordEntry(uid_t user);

// Whether the group is this user's private group: the primary group of its
// password entry, with no other member, and no other account's primary
// group. Debian and Ubuntu give each user such a group (and a umask of 002),
// so the folders a user makes there let that group write.
bool isPrivateGroup(gid_t group);
