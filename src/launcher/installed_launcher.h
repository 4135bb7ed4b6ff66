// The launcher jar installed in the install directory: which one, its
// version, and starting it. When several are installed, the one with the
// highest version is used; jars whose version text does not parse only when
// no other is there, and then the first by name.
// File-system errors (other than a missing directory) are thrown.
#pragma once

#include "launcher/java_runtimes.h"

#include <filesystem>
#include <string>

// The jar's full path, or an empty path when none is installed.
std::filesystem::path findLauncherJar(const std::filesystem::path& installDir);

// The installed jar's version text, or DEFAULT_VERSION when none is installed.
std::string getInstalledVersion(const std::filesystem::path& installDir);

bool isLauncherInstalled(const std::filesystem::path& installDir);

// Starts the installed jar with --dir installDir, with the windowless program
// of the runtime chosen for the Java release the jar needs. False when no jar
// is installed or the runtime could not be started. account, when given,
// receives what was started with what, or why nothing was.
bool launchLauncher(const std::filesystem::path& installDir, JavaRuntimes& runtimes, std::string* account = nullptr);
