#include "launcher/launcher_download.h"

#include "launcher/download_progress.h"
#include "launcher/jar_check.h"
#include "launcher/jar_cleanup.h"
#include "launcher/jar_name.h"
#include "launcher/java_requirement.h"
#include "launcher/update_server.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "transfer/download_file.h"

#include <exception>

namespace fs = std::filesystem;

namespace {

// What a kept partial download belongs to: the address, and what the
// manifest named of the jar.
std::string partOwner(const Manifest& published)
{
    std::string owner = "address " + LAUNCHER_JAR_URL + "\n";
    if (!published.version.empty()) owner += "version " + published.version + "\n";
    if (!published.sha256.empty()) owner += "sha256 " + published.sha256 + "\n";
    if (published.size) owner += "size " + std::to_string(*published.size) + "\n";
    return owner;
}

} // namespace

Result<void> downloadLauncher(const std::string& versionText, const Manifest& published, const fs::path& installDir)
{
    if (versionText.find_first_of("/\\") != std::string::npos)
        return Failure{"the version text names a folder", ""};
    if (!RELEASE_KEYS.empty() && (published.sha256.empty() || !published.size))
        return Failure{"no signed release was read, so there is no digest and size to hold a jar to", ""};
    try {
        fs::create_directories(installDir);
        const fs::path target = launcherJarPath(installDir, versionText);
        // The part is named after the release the manifest named, so that
        // installing it under another name (a first install) continues it.
        const std::string release = published.version.empty() ? versionText : published.version;
        removeOtherPartialDownloads(installDir, release);
        fs::path part = launcherJarPath(installDir, release);
        part += ".part";
        const ResumablePart resumable{part, partOwner(published)};
        JarCheck check(published.sha256, published.size);
        Result<void> stored;
        {
            DownloadProgress progress(standardOutputIsTerminal());
            stored = downloadFile(httpByteStream(LAUNCHER_JAR_URL, downloadOptions()), target, check, &progress,
                                  &resumable);
        }
        if (stored) recordJavaRequirement(target, published.java); // without it, later runs take the search path's Java
        return stored;
    } catch (const std::exception& error) {
        return Failure{error.what(), ""};
    }
}
