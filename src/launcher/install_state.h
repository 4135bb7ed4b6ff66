// What the install folder holds, read once per run: its files, the launcher
// jars among them in version order, and the Java release the newest one
// needs; and starting the newest jar. Every stage takes this value; nothing else lists the folder. When
// several jars are installed the one with the highest version is used (the
// first in the folder's order among equal ones); jars whose version text
// does not parse only when no other is there, and then the first by name.
#pragma once

#include "launcher/java_runtimes.h"
#include "transfer/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct InstalledJar {
    std::string version; // the version text of its name
    std::filesystem::path path;
};

struct InstallState {
    std::filesystem::path folder;
    std::vector<std::string> files;           // the names of its regular files
    std::vector<InstalledJar> jars;           // those whose version parses, oldest first
    std::vector<InstalledJar> unreadableJars; // the others, by name
    std::optional<int> java;                  // what the newest jar's Java record names

    // The jar to start; null when none is installed.
    const InstalledJar* newest() const;
    // The newest jar's version text, or DEFAULT_VERSION when none is installed.
    std::string installedVersion() const;
};

// A missing folder holds nothing; a folder that cannot be listed, or a file
// in it whose kind cannot be read, is a failure.
Result<InstallState> readInstallState(const std::filesystem::path& folder);

// Takes into the state the jar of this version just stored in the folder,
// with the Java record stored beside it (when there is one).
void addInstalledJar(InstallState& state, const std::string& version, std::optional<int> java);

// Drops a file that was removed from the folder (a jar with it).
void forgetFile(InstallState& state, const std::string& name);

// Starts the newest jar with --dir <install folder>, with the windowless
// program of the runtime chosen for the Java release it needs, in the install
// folder. What was started with what; fails, saying why, when no jar is
// installed, no runtime was found or it could not be started.
Result<std::string> launchLauncher(const InstallState& state, JavaRuntimes& runtimes);
