#include "launcher/install/jar_cleanup.h"

#include "base/text.h"
#include "launcher/install/jar_name.h"
#include "launcher/version.h"
#include "settings/settings.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string PART_SUFFIX = LAUNCHER_SUFFIX + ".part";

// The version text of a partial download, "<prefix><version>.jar.part" or one
// of its side files "<prefix><version>.jar.part.<anything>"; nullopt for any
// other name.
std::optional<std::string> partVersion(const std::string& name)
{
    if (!startsWith(name, LAUNCHER_PREFIX)) return std::nullopt;
    const auto at = name.rfind(PART_SUFFIX);
    if (at == std::string::npos || at <= LAUNCHER_PREFIX.size()) return std::nullopt;
    const auto end = at + PART_SUFFIX.size();
    if (end != name.size() && name[end] != '.') return std::nullopt;
    return name.substr(LAUNCHER_PREFIX.size(), at - LAUNCHER_PREFIX.size());
}

// Removes the file and, once it is gone, drops it from the state.
bool removeFile(InstallState& state, const std::string& name)
{
    std::error_code ignored;
    if (!fs::remove(state.folder / fs::u8path(name), ignored)) return false;
    forgetFile(state, name);
    return true;
}

} // namespace

namespace {

// The jars older than the newest older one, and the older ones set aside,
// with their side files.
void removeOlderJars(InstallState& state, const Version& installed)
{
    // The jars run oldest first: the newest older version is the last older one met.
    std::optional<Version> newestOlder;
    for (const InstalledJar& jar : state.jars)
        if (const Version version = *parseVersion(jar.version); isOlderThan(version, installed)) newestOlder = version;

    std::vector<std::string> outdated;
    for (const InstalledJar& jar : state.jars)
        if (newestOlder && isOlderThan(*parseVersion(jar.version), *newestOlder))
            outdated.push_back(jar.path.filename().u8string());
    for (const InstalledJar& jar : state.failedJars)
        if (isOlderThan(*parseVersion(jar.version), installed)) outdated.push_back(jar.path.filename().u8string());
    for (const std::string& jar : outdated) {
        // The jar first: its side files go only once it is gone (a jar set
        // aside may be gone already).
        const bool listed = std::find(state.files.begin(), state.files.end(), jar) != state.files.end();
        if (listed && !removeFile(state, jar)) continue;
        const std::vector<std::string> files = state.files;
        for (const std::string& file : files)
            if (startsWith(file, jar + ".")) removeFile(state, file);
    }
}

} // namespace

void removeOutdatedJars(InstallState& state, const std::string& installedVersion)
{
    const auto installed = parseVersion(installedVersion);
    if (!installed) return;
    removeOlderJars(state, *installed);
    removeOtherPartialDownloads(state, installedVersion);
}

void removeLeftovers(InstallState& state)
{
    const auto installed = parseVersion(state.installedVersion());
    if (!state.newest() || !installed) return;
    removeOlderJars(state, *installed);
    const std::vector<std::string> files = state.files;
    for (const std::string& file : files) {
        const auto partOf = partVersion(file);
        const auto version = partOf ? parseVersion(*partOf) : std::nullopt;
        if (partOf && (!version || !isOlderThan(*installed, *version))) removeFile(state, file);
    }
}

void removeOtherPartialDownloads(InstallState& state, const std::string& version)
{
    const std::vector<std::string> files = state.files;
    for (const std::string& file : files) {
        const auto partOf = partVersion(file);
        if (partOf && *partOf != version) removeFile(state, file);
    }
}
