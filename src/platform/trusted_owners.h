// Who the program trusts with the install folder and the files it reads and
// starts from there: this user, and the system's own accounts, as OpenSSH
// trusts them with a home folder (root on POSIX; SYSTEM and the
// Administrators group on Windows, since what an elevated program makes
// belongs to that group). Anyone else could have put a jar there that would
// run under this user's account.
#pragma once

#include <string>
#include <vector>

struct TrustedOwners {
    std::string user;                // this user's id: a uid, or a SID as text
    std::vector<std::string> system; // the system's own accounts, likewise
    bool trusts(const std::string& owner) const;
};

// This process's user, and the system's accounts.
const TrustedOwners& trustedOwners();
