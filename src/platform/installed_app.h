// This program's entry in the system's list of installed apps, which its
// setup program writes (Windows: the uninstall entry
// HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<entry>, whose
// InstallLocation names the folder the program was installed into). When the
// program has updated itself, the entry's DisplayVersion follows, but only
// for the entry of the program's own folder: a copy run from anywhere else
// touches no registry. Other platforms keep no such entry.
#pragma once

#include <filesystem>
#include <string>

struct InstalledAppRecord {
    enum class Kind {
        Written,     // the entry now gives the version
        NoEntry,     // there is no such entry (none on this platform)
        OtherFolder, // the entry names another folder (detail: the folder it names, "" for none); left as it is
        Failed,      // the entry could not be read or written (detail: why)
    };
    Kind kind;
    std::string detail{};
};

// Sets the version of the entry named `entry` to `version` when the entry
// exists and its install location is programFolder (the same folder, however
// its name is written). Never throws.
InstalledAppRecord recordInstalledVersion(const std::string& entry, const std::filesystem::path& programFolder,
                                          const std::string& version);
