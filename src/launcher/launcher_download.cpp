#include "launcher/launcher_download.h"

#include "launcher/jar_check.h"
#include "launcher/jar_cleanup.h"
#include "launcher/jar_name.h"
#include "launcher/java_requirement.h"
#include "launcher/update_server.h"
#include "platform/download_file.h"
#include "platform/path_suffix.h"
#include "settings/settings.h"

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

Result<void> downloadLauncher(InstallState& state, const std::string& versionText, const Manifest& published,
                              BodySink* progress)
{
    const fs::path& installDir = state.folder;
    std::string why;
    if (versionText.find_first_of("/\\") != std::string::npos) {
        why = "the version text names a folder";
    } else if (!RELEASE_KEYS.empty() && (published.sha256.empty() || !published.size)) {
        why = "no signed release was read, so there is no digest and size to hold a jar to";
    } else {
        try {
            fs::create_directories(installDir);
            const fs::path target = launcherJarPath(installDir, versionText);
            // The part is named after the release the manifest named, so that
            // installing it under another name (a first install) continues it.
            const std::string release = published.version.empty() ? versionText : published.version;
            removeOtherPartialDownloads(state, release);
            const ResumablePart resumable{withSuffix(launcherJarPath(installDir, release), ".part"), partOwner(published)};
            JarCheck check(published.sha256, published.size);
            if (downloadFile(LAUNCHER_JAR_URL, updateServerOptions(), target, check, progress, &why, &resumable)) {
                // Without the record, later runs take the search path's Java.
                const bool recorded = recordJavaRequirement(target, published.java);
                addInstalledJar(state, versionText, recorded ? published.java : std::nullopt);
                return {};
            }
        } catch (const std::exception& error) {
            why = error.what();
        }
    }
    return Failure{why, ""};
}
