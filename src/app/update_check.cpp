#include "app/update_check.h"

#include "app/console.h"
#include "launcher/installed_launcher.h"
#include "launcher/jar_cleanup.h"
#include "launcher/launcher_download.h"
#include "launcher/version.h"

#include <exception>

bool checkForUpdates(Manifest& manifest, const std::filesystem::path& installDir)
{
    if (!fetchManifest(manifest)) {
        const std::string message = "Failed to check for updates. Please check your internet connection.";
        printLine(message);
        printError(message);
        return false;
    }

    const std::string& remoteText = manifest.version;
    const std::string localText = getInstalledVersion(installDir);
    try {
        const Version local = parseVersion(localText);
        const Version remote = parseVersion(remoteText);
        if (!isOlderThan(local, remote)) return true;

        printLine("Updating launcher from v" + localText + " to v" + remoteText);
        if (!downloadLauncher(remoteText, manifest, installDir)) {
            printError("Failed to download the latest launcher. Please check your internet connection.");
            return false;
        }
        printLine("Launcher updated successfully.");
        removeOutdatedJars(installDir, remoteText);
        return true;
    } catch (const std::exception& error) {
        printError(std::string("Error parsing version information: ") + error.what());
        return false;
    }
}
