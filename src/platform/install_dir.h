// The install directory of launcher jars, from the platform's idea of the
// user's profile: %USERPROFILE%\Kelvra_Launcher on Windows (taken in UTF-16),
// $XDG_DATA_HOME/Kelvra_Launcher or ~/.local/share/Kelvra_Launcher elsewhere,
// where only an absolute $XDG_DATA_HOME or $HOME is taken, and the password
// database's home folder stands in for a missing one.
//
// Nothing is written into the folder before prepareInstallFolder has made
// sure that only this user and the system can change it, or any folder on
// the way to it: another user who could put a jar there, or swap the folder
// for one of theirs, would have it run under this user's account.
#pragma once

#include "platform/trusted_owners.h"

#include <filesystem>
#include <optional>
#include <string>

// The folder; relative (under the current folder) when the platform knows of
// no absolute one, which prepareInstallFolder refuses.
std::filesystem::path installDirectory();

// Who holds an existing folder, as the platform tells it.
struct FolderAccess {
    std::string owner;             // its owner's id: a uid, or a SID as text
    bool everyoneCanWrite = false; // any user may add or replace files in it
    bool groupCanWrite = false;    // its group may, and others are in it (POSIX: not the user's private group)
    bool sticky = false;           // only a file's owner may rename or remove it (POSIX: the sticky bit)
};

// Why a folder on the way to the install folder (from the root down to its
// parent) cannot lead there; nothing when it can. It must be a trusted
// owner's, and no one else may write to it, unless it is the system's and
// sticky, as /tmp is: no one can then rename or remove what is not theirs.
std::optional<std::string> wayFolderRefusal(const FolderAccess& folder, const TrustedOwners& trusted);

// Why the install folder itself cannot hold the install; nothing when it
// can. It must be a trusted owner's, and not every user may write to it
// (sticky or not). Its group may write to it only when it is this user's,
// who then makes it private.
std::optional<std::string> installFolderRefusal(const FolderAccess& folder, const TrustedOwners& trusted);

// A folder that cannot be used, and why (a few words).
struct FolderProblem {
    std::filesystem::path folder;
    std::string reason;
};

// Makes the folder ready for this user's install, before anything is read
// from it or written into it. Every folder on the way must pass
// wayFolderRefusal (POSIX: the links on the way are followed only when a
// trusted owner made them; Windows: the profile is taken as it is). The
// folder itself is not a link, and must pass installFolderRefusal. A missing
// one is created, with the folders it needs, for its owner only: POSIX mode
// 0700; on Windows a protected access list of this user, SYSTEM and the
// Administrators group, nothing inherited. An existing one that others may
// change is made so too (POSIX: one of this user's that others may read or
// its group write to; Windows: one whose list lets another account add,
// write, delete or change its list or owner). The folder that cannot be
// used, and why; nothing when it is ready.
std::optional<FolderProblem> prepareInstallFolder(const std::filesystem::path& folder);
