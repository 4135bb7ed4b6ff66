/*
 * Works out the per-user install folder: under XDG_DATA_HOME when that is an absolute path, else
 * under .local/share in the home folder.
 */
#include "platform/install_dir.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const INSTALL_FOLDER = "Kelvra_Launcher";

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The home folder the password database records for this user, or "".
std::string passwordDatabaseHome()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer is too small for the entry, so it doubles and tries again, for
    // example from 1024 to 2048 bytes.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // The entry's strings lie inside buffer, so the path is copied into the returned string before
    // buffer goes. A user without an entry leaves found null.
    return found && found->pw_dir ? found->pw_dir : "";
}

std::string homeDirectory()
{
    const std::string home = environmentValue("HOME");
    return home.empty() ? passwordDatabaseHome() : home;
}

} // namespace

fs::path installDirectory()
{
    const fs::path dataHome = environmentValue("XDG_DATA_HOME");
    // An unset, empty or relative value fails this test and falls through to the home folder.
    if (dataHome.is_absolute()) return dataHome / INSTALL_FOLDER;
    return fs::path(homeDirectory()) / ".local" / "share" / INSTALL_FOLDER;
}
