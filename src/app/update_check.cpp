/*
 * Fetches the launcher's manifest, compares its version with the installed one, and downloads the
 * jar when the installed one is older. The manifest is handed to the caller as soon as it is read,
 * before anything that can still fail. The Java check comes before the download, and old jars are
 * removed only after it succeeded, so a refused or failed update leaves them in place. Each result
 * is logged, with more detail than the console gets.
 */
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
bool javaCanRun(const std::string& version, int required, JavaRuntimes& runtimes, RunLog& log)
{
    // Finding no runtime at all also counts as true, so the update goes ahead; only a runtime that
    // was found and falls short stops it.
    const auto runtime = runtimes.choose(required);
    if (!runtime || meets(*runtime, required)) return true;
    // The release is dereferenced unchecked: a runtime that fails meets must have a known one.
    const std::string newest = std::to_string(*runtime->release);
    log.write("update", "v" + version + " needs Java " + std::to_string(required) + ", the newest found is " + newest
                            + " (" + runtime->folder.u8string() + "); not downloaded");
    printError("Launcher v" + version + " needs Java " + std::to_string(required) + " or newer; the newest Java found is "
               + newest + ".");
    printErrorLine("Opening Java download page in your browser...");
    // The page is never for a release below JAVA_RELEASE, even when the jar would be content with
    // an older one.
    openInBrowser(javaDownloadUrl(std::max(required, JAVA_RELEASE)));
    return false;
}

std::string described(const Manifest& manifest)
{
    std::string text = "v" + manifest.version;
    // Digest, size and Java release may each be missing from a manifest; only those present are
    // told.
    if (!manifest.sha256.empty()) text += ", sha256 " + manifest.sha256;
    if (manifest.size) text += ", " + std::to_string(*manifest.size) + " bytes";
    if (manifest.java) text += ", needs Java " + std::to_string(*manifest.java);
    return text;
}

} // namespace

UpdateCheck checkForUpdates(Manifest& manifest, const ManifestContext& context, JavaRuntimes& runtimes, RunLog& log)
{
    const std::filesystem::path& installDir = context.installDir;
    const auto fetched = fetchManifest(MANIFEST_URL, LAUNCHER_MANIFEST, context);
    if (!fetched) {
        // On this path manifest keeps what the caller passed in.
        log.write("manifest", loggedAddress(MANIFEST_URL) + " failed: " + fetched.failure().cause);
        const std::string message = "Failed to check for updates. Please check your internet connection.";
        printLine(message);
        printError(message);
        return UpdateCheck::Failed;
    }
    // Set before the versions are parsed, so the caller holds the digest and size even when a
    // later step returns Failed.
    manifest = *fetched;

    std::string failure;
    const std::string& remoteText = manifest.version;
    // Stands outside the try block on purpose of its errors: what the jar lookup throws reaches
    // the caller instead of being reported as a version error.
    const std::string localText = getInstalledVersion(installDir);
    log.write("manifest", "published " + described(manifest) + "; installed v" + localText);
    try {
        const Version local = parseVersion(localText);
        const Version remote = parseVersion(remoteText);
        // Equal versions and a newer installed one both end here: with 1.5.0 installed and 1.4.0
        // published, nothing is downloaded.
        if (!isOlderThan(local, remote)) {
            log.write("update", "nothing to update");
            return UpdateCheck::Current;
        }
        // A manifest that names no Java release skips this check.
        if (manifest.java && !javaCanRun(remoteText, *manifest.java, runtimes, log)) return UpdateCheck::JavaTooOld;

        printLine("Updating launcher from v" + localText + " to v" + remoteText);
        if (!downloadLauncher(remoteText, manifest, installDir, &failure)) {
            log.write("update", "download of v" + remoteText + " failed: " + failure);
            printError("Failed to download the latest launcher. Please check your internet connection.");
            return UpdateCheck::Failed;
        }
        log.write("update", "installed v" + remoteText);
        printLine("Launcher updated successfully.");
        // Only now is the new jar in place, so the older ones are no longer needed to start from.
        removeOutdatedJars(installDir, remoteText);
        return UpdateCheck::Current;
    } catch (const std::exception& error) {
        log.write("update", std::string("a version does not parse: ") + error.what());
        printError(std::string("Error parsing version information: ") + error.what());
        return UpdateCheck::Failed;
    }
}
