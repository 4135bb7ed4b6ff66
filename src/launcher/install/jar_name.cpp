/*
 * Builds and takes apart launcher jar names; launcherJarVersion() relies on isLauncherJarName()
 * having accepted the name.
 */
#include "launcher/install/jar_name.h"

#include "settings/settings.h"

bool isLauncherJarName(const std::string& fileName)
{
    const auto prefix = LAUNCHER_PREFIX.size();
    const auto suffix = LAUNCHER_SUFFIX.size();
    // The strict length test keeps prefix and suffix from overlapping and the subtraction in
    // launcherJarVersion() from wrapping below zero.
    return fileName.size() > prefix + suffix && fileName.compare(0, prefix, LAUNCHER_PREFIX) == 0
           && fileName.compare(fileName.size() - suffix, suffix, LAUNCHER_SUFFIX) == 0;
}

std::string launcherJarVersion(const std::string& fileName)
{
    const auto prefix = LAUNCHER_PREFIX.size();
    return fileName.substr(prefix, fileName.size() - prefix - LAUNCHER_SUFFIX.size());
}

std::filesystem::path launcherJarPath(const std::filesystem::path& installDir, const std::string& versionText)
{
    return installDir / std::filesystem::u8path(LAUNCHER_PREFIX + versionText + LAUNCHER_SUFFIX);
}
