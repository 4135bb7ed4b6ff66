#include "app/update_check.h"

#include "app/console.h"
#include "launcher/installed_launcher.h"
#include "launcher/jar_cleanup.h"
#include "launcher/launcher_download.h"
#include "launcher/version.h"
#include "platform/browser.h"
#include "settings/settings.h"

#include <algorithm>
#include <exception>

namespace {

// True when a runtime found can run a jar that needs this release; else says
// which Java the update needs, and opens its download page.
bool javaCanRun(const std::string& version, int required, JavaRuntimes& runtimes)
{
    const auto runtime = runtimes.choose(required);
    if (!runtime || meets(*runtime, required)) return true;
    printError("Launcher v" + version + " needs Java " + std::to_string(required) + " or newer; the newest Java found is "
               + std::to_string(*runtime->release) + ".");
    printErrorLine("Opening Java download page in your browser...");
    openInBrowser(javaDownloadUrl(std::max(required, JAVA_RELEASE)));
    return false;
}

} // namespace

UpdateCheck checkForUpdates(Manifest& manifest, const std::filesystem::path& installDir, JavaRuntimes& runtimes)
{
    if (!fetchManifest(manifest)) {
        const std::string message = "Failed to check for updates. Please check your internet connection.";
        printLine(message);
        printError(message);
        return UpdateCheck::Failed;
    }

    const std::string& remoteText = manifest.version;
    const std::string localText = getInstalledVersion(installDir);
    try {
        const Version local = parseVersion(localText);
        const Version remote = parseVersion(remoteText);
        if (!isOlderThan(local, remote)) return UpdateCheck::Current;
        if (manifest.java && !javaCanRun(remoteText, *manifest.java, runtimes)) return UpdateCheck::JavaTooOld;

        printLine("Updating launcher from v" + localText + " to v" + remoteText);
        if (!downloadLauncher(remoteText, manifest, installDir)) {
            printError("Failed to download the latest launcher. Please check your internet connection.");
            return UpdateCheck::Failed;
        }
        printLine("Launcher updated successfully.");
        removeOutdatedJars(installDir, remoteText);
        return UpdateCheck::Current;
    } catch (const std::exception& error) {
        printError(std::string("Error parsing version information: ") + error.what());
        return UpdateCheck::Failed;
    }
}
