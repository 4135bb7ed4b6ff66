// What the install folder holds, read once per run: its files, the launcher
// jars among them in version order, the versions set aside, and the Java
// release the newest jar needs; and starting the newest jar. Every stage
// takes this value; nothing else lists the folder. When several jars are
// installed the one with the highest version is used (the first in the
// folder's order among equal ones); jars whose version text does not parse
// only when no other is there, and then the first by name. A jar with a
// record <jar>.failed beside it did not start once: it is set aside, never
// started again, and its version counts as installed. Only regular files of
// a trusted owner (this user's or the system's) count: a link (a reparse
// point on Windows) is never taken for a jar or a record, whatever it leads
// to, nor a file that another user put there.
#pragma once

#include "launcher/java/java_runtimes.h"
#include "transfer/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct InstalledJar {
    std::string version; // the version text of its name
    std::filesystem::path path;
};

// A name of the folder that the state leaves out, and why ("a link",
// "another user owns it").
struct LeftOutFile {
    std::string name;
    std::string reason;
};

struct InstallState {
    std::filesystem::path folder;
    std::vector<std::string> files;           // the names of its regular files
    std::vector<LeftOutFile> leftOut;         // links and other users' files, left out of all else
    std::vector<InstalledJar> jars;           // those whose version parses, oldest first
    std::vector<InstalledJar> unreadableJars; // the others, by name
    std::vector<InstalledJar> failedJars;     // set aside (the record is there, the jar may be gone), oldest first
    std::optional<int> java;                  // what the newest jar's Java record names

    // The jar to start; null when none is installed.
    const InstalledJar* newest() const;
    // The newest jar's version text, or DEFAULT_VERSION when none is installed.
    std::string installedVersion() const;
    // What an update is measured against: installedVersion(), or the newest
    // version set aside when that is newer.
    std::string highestVersion() const;
};

// <jar>.failed: the record of a jar set aside.
std::filesystem::path failedRecordPath(const std::filesystem::path& jar);

// A missing folder holds nothing; a folder that cannot be listed, or a file
// in it whose kind cannot be read, is a failure.
Result<InstallState> readInstallState(const std::filesystem::path& folder);

// Takes into the state the jar of this version just stored in the folder,
// with the Java record stored beside it (when there is one).
void addInstalledJar(InstallState& state, const std::string& version, std::optional<int> java);

// Takes into the state that this jar, whose record was just stored beside
// it, is set aside: the next newest jar (and its Java record) takes its place.
void setAside(InstallState& state, const InstalledJar& jar);

// Drops a file that was removed from the folder (a jar with it; a version
// set aside with its record).
void forgetFile(InstallState& state, const std::string& name);

// The newest jar and the windowless program of the runtime chosen for the
// Java release it needs, with how the log tells them ("<jar> with <program>
// (Java …; the jar needs …)"); fails, saying why, when no jar is installed,
// no runtime was found, or the jar, opened as it is at its name now, is not
// a regular file of a trusted owner (never what a link leads to). The folder
// lets no one else change it (see prepareInstallFolder), so the jar that
// starts by that name is the one checked.
struct JarStart {
    InstalledJar jar;
    std::filesystem::path program;
    std::string described;
};
Result<JarStart> chooseStart(const InstallState& state, JavaRuntimes& runtimes);

// Starts the newest jar with --dir <install folder>, with the windowless
// program of the runtime chosen for the Java release it needs, in the install
// folder. What was started with what; fails, saying why, when no jar is
// installed, no runtime was found or it could not be started.
Result<std::string> launchLauncher(const InstallState& state, JavaRuntimes& runtimes);
