// The install directory of launcher jars, from the platform's idea of the
// user's profile: %USERPROFILE%\Kelvra_Launcher on Windows (taken in UTF-16),
// $XDG_DATA_HOME/Kelvra_Launcher or ~/.local/share/Kelvra_Launcher elsewhere,
// where only an absolute $XDG_DATA_HOME or $HOME is taken, and the password
// database's home folder stands in for a missing one.
//
// Nothing is written into the folder before prepareInstallFolder has made
// sure that it is this user's: another user who could write into it could
// plant a jar that runs under this user's account.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The folder; relative (under the current folder) when the platform knows of
// no absolute one, which prepareInstallFolder refuses.
std::filesystem::path installDirectory();

// Who holds an existing folder, as the platform tells it.
struct FolderAccess {
    std::string owner;             // its owner's id: a uid, or a SID as text
    bool everyoneCanWrite = false; // any user may add or replace files in it
};

// Why such a folder cannot hold the install, given the owners trusted with
// it (this user's id and the system's own: root; SYSTEM and the
// Administrators group); nothing when it can. A folder that the owner's
// group may write into is accepted.
std::optional<std::string> folderRefusal(const FolderAccess& folder, const std::vector<std::string>& trustedOwners);

// Makes the folder ready for this user's install, before anything is written
// into it: a missing one is created, with the parents it needs, readable by
// its owner only (POSIX mode 0700; on Windows it takes the profile's access
// list); an existing one must pass folderRefusal, and one of this user's
// that others may read is tightened to its owner only. Only the folder
// itself is checked, not its parents. Why it cannot be used (a few words);
// nothing when it is ready.
std::optional<std::string> prepareInstallFolder(const std::filesystem::path& folder);
