#include "platform/install_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const INSTALL_FOLDER = "Kelvra_Launcher";

fs::path environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The home folder the password database records for this user, or "".
fs::path passwordDatabaseHome()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? found->pw_dir : "";
}

// An absolute $HOME, else the password database's home when that is
// absolute; else $HOME as it is, which the caller refuses.
fs::path homeDirectory()
{
    const fs::path home = environmentPath("HOME");
    if (home.is_absolute()) return home;
    const fs::path recorded = passwordDatabaseHome();
    return recorded.is_absolute() ? recorded : home;
}

std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Creates the folders of the path that are missing, each readable by its
// owner only.
std::optional<std::string> createFolders(const fs::path& folder)
{
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return systemError("cannot be created");
    }
    return std::nullopt;
}

} // namespace

fs::path installDirectory()
{
    const fs::path dataHome = environmentPath("XDG_DATA_HOME");
    if (dataHome.is_absolute()) return dataHome / INSTALL_FOLDER;
    return homeDirectory() / ".local" / "share" / INSTALL_FOLDER;
}

std::optional<std::string> prepareInstallFolder(const fs::path& folder)
{
    if (!folder.is_absolute()) return "not an absolute path";
    if (const auto failed = createFolders(folder)) return failed;
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return systemError("cannot be read");
    if (!S_ISDIR(status.st_mode)) return "not a folder";
    const std::string user = std::to_string(geteuid());
    const FolderAccess access{std::to_string(status.st_uid), (status.st_mode & S_IWOTH) != 0};
    if (auto refused = folderRefusal(access, {user, "0"})) return refused;
    if (access.owner == user && (status.st_mode & 077) != 0 && chmod(folder.c_str(), status.st_mode & 07700) != 0)
        return systemError("others can read it, and it cannot be made private");
    return std::nullopt;
}
