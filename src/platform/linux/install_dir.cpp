#include "platform/install_dir.h"

#include "platform/linux/accounts.h"
#include "platform/linux/handles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const INSTALL_FOLDER = "Kelvra_Launcher";

// The most links a path may lead through, as Linux allows (MAXSYMLINKS).
constexpr int MOST_LINKS = 40;

fs::path environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An absolute $HOME, else the password database's home when that is
// absolute; else $HOME as it is, which the caller refuses.
fs::path homeDirectory()
{
    const fs::path home = environmentPath("HOME");
    if (home.is_absolute()) return home;
    const auto account = passwordEntry(getuid());
    const fs::path recorded = account ? account->home : "";
    return recorded.is_absolute() ? recorded : home;
}

std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

FolderAccess accessOf(const struct stat& status)
{
    return {std::to_string(status.st_uid), (status.st_mode & S_IWOTH) != 0,
            (status.st_mode & S_IWGRP) != 0 && !isPrivateGroup(status.st_gid), (status.st_mode & S_ISVTX) != 0};
}

// The status of the name itself (a link, not what it leads to); a missing
// folder is made first, for its owner only.
std::optional<std::string> statusMaking(const fs::path& path, struct stat& status)
{
    if (lstat(path.c_str(), &status) == 0) return std::nullopt;
    if (errno != ENOENT) return systemError("cannot be read");
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return systemError("cannot be created");
    if (lstat(path.c_str(), &status) != 0) return systemError("cannot be read");
    return std::nullopt;
}

// Where the link leads; errno says why when it cannot be read.
std::optional<fs::path> linkTarget(const fs::path& link)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) == target.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Walks from the root down to the folder, making what is missing, and
// checks each folder on the way with wayFolderRefusal. A link on the way is
// followed when a trusted owner made it, and its target checked in turn.
// Once every folder passed, none of them can change but by a trusted owner:
// what the walk found stays so. The folder where the walk ended, its path
// without links; or the folder that failed.
std::optional<FolderProblem> walkTo(const fs::path& folder, fs::path& reached)
{
    const TrustedOwners& trusted = trustedOwners();
    std::deque<fs::path> rest(folder.begin(), folder.end());
    fs::path at;
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = part == "/" ? part : at / part;
        struct stat status {};
        if (const auto failed = statusMaking(next, status)) return FolderProblem{next, *failed};
        if (S_ISLNK(status.st_mode)) {
            // Only its owner counts: a link has no rights of its own.
            if (const auto refused = wayFolderRefusal({std::to_string(status.st_uid)}, trusted))
                return FolderProblem{next, *refused};
            if (++links > MOST_LINKS) return FolderProblem{next, "too many links lead on from it"};
            const auto target = linkTarget(next);
            if (!target) return FolderProblem{next, systemError("cannot be followed")};
            rest.insert(rest.begin(), target->begin(), target->end());
            continue;
        }
        if (!S_ISDIR(status.st_mode)) return FolderProblem{next, "not a folder"};
        if (const auto refused = wayFolderRefusal(accessOf(status), trusted)) return FolderProblem{next, *refused};
        at = next;
    }
    reached = at;
    return std::nullopt;
}

// The install folder itself: opened as it is, never through a link, and
// made private (by what was opened) before anything in it is read.
std::optional<std::string> makePrivate(const fs::path& folder)
{
    struct stat status {};
    if (const auto failed = statusMaking(folder, status)) return failed;
    if (S_ISLNK(status.st_mode)) return "a link";
    if (!S_ISDIR(status.st_mode)) return "not a folder";
    const FileDescriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0 || fstat(opened.get(), &status) != 0) return systemError("cannot be read");
    const TrustedOwners& trusted = trustedOwners();
    if (auto refused = installFolderRefusal(accessOf(status), trusted)) return refused;
    if (std::to_string(status.st_uid) == trusted.user && (status.st_mode & 077) != 0
        && fchmod(opened.get(), status.st_mode & 07700) != 0)
        return systemError("others can read it, and it cannot be made private");
    return std::nullopt;
}

} // namespace

fs::path installDirectory()
{
    const fs::path dataHome = environmentPath("XDG_DATA_HOME");
    if (dataHome.is_absolute()) return dataHome / INSTALL_FOLDER;
    return homeDirectory() / ".local" / "share" / INSTALL_FOLDER;
}

std::optional<FolderProblem> prepareInstallFolder(const fs::path& folder)
{
    if (!folder.is_absolute()) return FolderProblem{folder, "not an absolute path"};
    fs::path parent;
    if (auto failed = walkTo(folder.parent_path(), parent)) return failed;
    if (auto refused = makePrivate(parent / folder.filename())) return FolderProblem{folder, *refused};
    return std::nullopt;
}
