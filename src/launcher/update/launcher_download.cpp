#include "launcher/update/launcher_download.h"

#include "base/path_suffix.h"
#include "launcher/install/jar_cleanup.h"
#include "launcher/install/jar_name.h"
#include "launcher/java/java_requirement.h"
#include "launcher/release/update_server.h"
#include "launcher/update/jar_check.h"
#include "settings/settings.h"
#include "transfer/first_found.h"
#include "transfer/guarded.h"
#include "transfer/release_download.h"

namespace fs = std::filesystem;

namespace {

// What a kept partial download belongs to: the release's first address,
// whichever of its addresses served it, and what the manifest named of the
// jar. The validator kept with it tells a body of another address apart.
std::string partOwner(const std::string& address, const Manifest& published)
{
    std::string owner = "address " + address + "\n";
    if (!published.version.empty()) owner += "version " + published.version + "\n";
    if (!published.sha256.empty()) owner += "sha256 " + published.sha256 + "\n";
    if (published.size) owner += "size " + std::to_string(*published.size) + "\n";
    return owner;
}

ByteStream jarStream(const std::vector<std::string>& addresses)
{
    std::vector<ByteStream> streams;
    for (const std::string& address : addresses) streams.push_back(httpByteStream(address, downloadOptions()));
    return firstFoundStream(std::move(streams));
}

} // namespace

std::vector<std::string> jarAddresses(const Manifest& published)
{
    if (published.version.empty()) return {LAUNCHER_JAR_URL};
    return {releaseJarUrl(published.version), LAUNCHER_JAR_URL};
}

Result<void> downloadLauncher(InstallState& state, const std::string& versionText, const Manifest& published,
                              const std::vector<std::string>& addresses, BodySink* progress, DeltaReport* delta)
{
    if (versionText.find_first_of("/\\") != std::string::npos) return Failure{"the version text names a folder", ""};
    if (!RELEASE_KEYS.empty() && (published.sha256.empty() || !published.size))
        return Failure{"no signed release was read, so there is no digest and size to hold a jar to", ""};
    return guarded([&]() -> Result<void> {
        fs::create_directories(state.folder);
        const fs::path target = launcherJarPath(state.folder, versionText);
        // The part is named after the release the manifest named, so that
        // installing it under another name (a first install) continues it.
        const std::string release = published.version.empty() ? versionText : published.version;
        removeOtherPartialDownloads(state, release);
        const ResumablePart resumable{withSuffix(launcherJarPath(state.folder, release), ".part"),
                                      partOwner(addresses.front(), published)};
        const InstalledJar* base = state.newest();
        DeltaReport unasked;
        const auto makeCheck = [&]() -> std::unique_ptr<DownloadCheck> {
            return std::make_unique<JarCheck>(published.sha256, published.size);
        };
        const Result<void> stored = downloadRelease(jarStream(addresses), target, makeCheck, published.size, resumable,
                                                    base && !published.sha256.empty() ? base->path : fs::path(),
                                                    progress, delta ? *delta : unasked);
        if (!stored) return stored;
        // Without the record, later runs take the search path's Java.
        const bool recorded = recordJavaRequirement(target, published.java);
        addInstalledJar(state, versionText, recorded ? published.java : std::nullopt);
        return {};
    });
}
