/*
 * Deletes launcher jars and partial downloads that an installed version has made obsolete, keeping
 * the newest older jar as a way back. removeOutdatedJars() works from one listing of the folder,
 * then hands over to removeOtherPartialDownloads(), which lists it anew. Failed deletions are
 * passed over in silence, so what could not be removed stays on disk.
 */
#include "launcher/jar_cleanup.h"

#include "launcher/jar_name.h"
#include "launcher/version.h"
#include "settings/settings.h"

#include <exception>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string PART_SUFFIX = LAUNCHER_SUFFIX + ".part";

std::optional<Version> versionOf(const std::string& text)
{
    // A text that makes parseVersion() throw counts as no version, so an oddly named jar is passed
    // over and not deleted.
    try {
        return parseVersion(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The version text of a partial download, "<prefix><version>.jar.part" or one
// of its side files "<prefix><version>.jar.part.<anything>"; nullopt for any
// other name.
std::optional<std::string> partVersion(const std::string& name)
{
    if (!startsWith(name, LAUNCHER_PREFIX)) return std::nullopt;
    const auto at = name.rfind(PART_SUFFIX);
    // An empty version text is refused here; the next test admits only the bare suffix or one
    // followed by a dot.
    if (at == std::string::npos || at <= LAUNCHER_PREFIX.size()) return std::nullopt;
    const auto end = at + PART_SUFFIX.size();
    if (end != name.size() && name[end] != '.') return std::nullopt;
    return name.substr(LAUNCHER_PREFIX.size(), at - LAUNCHER_PREFIX.size());
}

struct Entry {
    fs::path path;
    std::string name;
};

// The regular files of the folder; an unreadable folder gives none.
std::vector<Entry> regularFiles(const fs::path& folder)
{
    std::vector<Entry> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError)) files.push_back({it->path(), it->path().filename().u8string()});
    }
    return files;
}

} // namespace

void removeOutdatedJars(const fs::path& installDir, const std::string& installedVersion)
{
    const auto installed = versionOf(installedVersion);
    if (!installed) return;

    // The entries in older point into this vector, so it must stay unchanged until the deletions
    // are done.
    const std::vector<Entry> files = regularFiles(installDir);
    std::vector<std::pair<Version, const Entry*>> older;
    std::optional<Version> newestOlder;
    for (const Entry& file : files) {
        if (!isLauncherJarName(file.name)) continue;
        const auto version = versionOf(launcherJarVersion(file.name));
        if (!version || !isOlderThan(*version, *installed)) continue;
        older.emplace_back(*version, &file);
        if (!newestOlder || isOlderThan(*newestOlder, *version)) newestOlder = version;
    }

    std::error_code ignored;
    for (const auto& [version, jar] : older) {
        // With 5 installed and 2, 3 and 4 older, newestOlder is 4: 2 and 3 go, 4 stays, and so
        // does a jar equal to 4.
        if (!isOlderThan(version, *newestOlder)) continue;
        // The jar first: its side files go only once it is gone.
        if (!fs::remove(jar->path, ignored)) continue;
        for (const Entry& file : files)
            if (startsWith(file.name, jar->name + ".")) fs::remove(file.path, ignored);
    }
    removeOtherPartialDownloads(installDir, installedVersion);
}

void removeOtherPartialDownloads(const fs::path& installDir, const std::string& version)
{
    std::error_code ignored;
    for (const Entry& file : regularFiles(installDir)) {
        const auto partOf = partVersion(file.name);
        // Compared as text, so a partial download goes even when its differently written version
        // would parse as equal.
        if (partOf && *partOf != version) fs::remove(file.path, ignored);
    }
}
