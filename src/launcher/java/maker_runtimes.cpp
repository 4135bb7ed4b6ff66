/*
 * Looks after the folder of unpacked runtimes by the names in it: it finds the highest version
 * there and clears away what an installed one has replaced. isRuntimeVersion guards both tasks,
 * since parseVersion's result is used without a check for names that passed it. The removal lists
 * the whole folder before it changes anything, because renaming and deleting during the iteration
 * could make it skip or repeat entries.
 */
#include "launcher/java/maker_runtimes.h"

#include "base/text.h"
#include "launcher/version.h"
#include "platform/plain_file.h"

#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string ARCHIVE_SUFFIX = ".zip";
const std::string RUNTIME_PART_SUFFIX = ".zip.part";

bool isNumber(const std::string& text)
{
    // Nine digits at most, so the number stays below 1,000,000,000 and fits a 32-bit int. A single
    // 0 is allowed, 05 is not.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return false;
    for (const char c : text)
        if (!isDigit(c)) return false;
    return true;
}

// The version a name of the folder belongs to: a runtime's folder, its
// archive or that archive's partial download and its record.
std::optional<std::string> versionOf(const std::string& name)
{
    // 21.0.5.zip.part.meta belongs to 21.0.5. What is left without the suffix must be a whole
    // version, so notes.zip belongs to none and is left alone.
    if (isRuntimeVersion(name)) return name;
    for (const std::string& suffix : {ARCHIVE_SUFFIX, RUNTIME_PART_SUFFIX, RUNTIME_PART_SUFFIX + ".meta"})
        if (endsWith(name, suffix) && isRuntimeVersion(name.substr(0, name.size() - suffix.size())))
            return name.substr(0, name.size() - suffix.size());
    return std::nullopt;
}

bool isLeftover(const std::string& name)
{
    // A removal works under a name like .21.0.4.removing, so one that was cut short is found here
    // by a later run and finished.
    return startsWith(name, ".") && (endsWith(name, ".unpacking") || endsWith(name, ".removing"));
}

void removeAll(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

fs::path makerRuntimesFolder(const fs::path& installDir)
{
    return installDir / "runtimes";
}

bool isRuntimeVersion(const std::string& text)
{
    const auto first = text.find('.');
    const auto second = first == std::string::npos ? first : text.find('.', first + 1);
    return second != std::string::npos && isNumber(text.substr(0, first))
           && isNumber(text.substr(first + 1, second - first - 1)) && isNumber(text.substr(second + 1));
}

std::optional<MakerRuntime> newestMakerRuntime(const fs::path& folder)
{
    std::optional<MakerRuntime> newest;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        // Kept apart from error, which ends the loop: an entry whose status cannot be read is
        // skipped and the search goes on.
        std::error_code statusError;
        if (!isRuntimeVersion(name) || isLink(it->path()) || !it->is_directory(statusError)) continue;
        if (!newest || isOlderThan(*parseVersion(newest->version), *parseVersion(name)))
            newest = MakerRuntime{name, it->path()};
    }
    return newest;
}

fs::path makerRuntimeArchive(const fs::path& folder, const std::string& version)
{
    return folder / fs::u8path(version + ARCHIVE_SUFFIX);
}

void removeOldMakerRuntimes(const fs::path& folder, const std::string& installed)
{
    // installed must be a version parseVersion can read; the result is dereferenced unchecked.
    const Version kept = *parseVersion(installed);
    std::vector<fs::path> names;
    std::optional<Version> newestOlder;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path());
        const std::string name = it->path().filename().u8string();
        if (!isRuntimeVersion(name)) continue;
        const Version version = *parseVersion(name);
        // With 17.0.9, 21.0.3 and 21.0.4 in the folder and 21.0.5 installed, this ends at 21.0.4.
        if (isOlderThan(version, kept) && (!newestOlder || isOlderThan(*newestOlder, version))) newestOlder = version;
    }
    for (const fs::path& path : names) {
        const std::string name = path.filename().u8string();
        const auto version = versionOf(name);
        if (isLeftover(name)) {
            removeAll(path);
        } else if (version && isRuntimeVersion(name)) {
            const Version old = *parseVersion(name);
            // Keeps the installed version, anything newer, and the newest older one. In the
            // example above 21.0.4 stays, while 17.0.9 and 21.0.3 go.
            if (!isOlderThan(old, kept) || (newestOlder && !isOlderThan(old, *newestOlder))) continue;
            // Moved aside first: a runtime a launcher runs with cannot be renamed on Windows, and stays whole.
            const fs::path aside = folder / fs::u8path("." + name + ".removing");
            std::error_code moved;
            fs::rename(path, aside, moved);
            if (!moved) removeAll(aside);
        } else if (version && *version != installed) {
            // Archives and partial downloads have no way back to keep: whatever is not of the
            // installed version goes, even if it is newer.
            removeAll(path);
        }
    }
}
