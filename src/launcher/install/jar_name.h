// The naming rule of launcher jars in the install directory:
// LAUNCHER_PREFIX + version text + LAUNCHER_SUFFIX.
#pragma once

#include <filesystem>
#include <string>

// True for LAUNCHER_PREFIX + at least one character + LAUNCHER_SUFFIX.
bool isLauncherJarName(const std::string& fileName);

// The version text between prefix and suffix of a launcher jar's name.
std::string launcherJarVersion(const std::string& fileName);

std::filesystem::path launcherJarPath(const std::filesystem::path& installDir, const std::string& versionText);
