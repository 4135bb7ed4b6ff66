/*
 * Installs a published Java runtime for the run, either on request or when it is newer than the
 * maker's runtime already chosen. Both routes read the manifest through published() and end in
 * installPublished, which hands the new runtime to the shared search. A failure is logged and
 * leaves that search as it was.
 */
#include "app/maker_runtime.h"

#include "app/console.h"
#include "app/download_progress.h"
#include "app/messages.h"
#include "launcher/java/maker_runtimes.h"
#include "launcher/update/runtime_install.h"
#include "launcher/version.h"
#include "platform/terminal.h"
#include "settings/settings.h"

MakerRuntimeOffer::MakerRuntimeOffer(const ManifestContext& context, JavaRuntimes& runtimes, RunLog& log)
    : context_(context), runtimes_(runtimes), log_(log)
{
}

const Result<Manifest>& MakerRuntimeOffer::published()
{
    // A failed fetch fills the optional too, so later calls return the same failure without a
    // second request or log line.
    if (!published_) {
        published_ = fetchManifest(RUNTIME_MANIFEST_URL, runtimeManifest(PLATFORM_NAME), context_);
        if (!*published_)
            log_.write("runtime", loggedAddress(RUNTIME_MANIFEST_URL) + " failed: " + describe(published_->failure()));
    }
    return *published_;
}

bool MakerRuntimeOffer::install(std::optional<int> required)
{
    // The keys are tested first: a build without them makes no request.
    if (RELEASE_KEYS.empty() || !published()) return false;
    const Manifest& manifest = **published_;
    const Result<int> java = publishedRuntimeJava(manifest);
    if (!java) {
        log_.write("runtime", describe(java.failure()));
        return false;
    }
    // With 21 required, a manifest for Java 17 is refused here, before any download.
    if (required && *java < *required) {
        log_.write("runtime", "v" + manifest.version + " is Java " + std::to_string(*java) + ", not Java "
                                  + std::to_string(*required) + " or newer; not installed");
        return false;
    }
    return installPublished(manifest, *java);
}

void MakerRuntimeOffer::refresh(std::optional<int> required)
{
    const auto chosen = runtimes_.choose(required);
    if (!chosen || !chosen->maker) return;
    const auto inUse = newestMakerRuntime(makerRuntimesFolder(context_.installDir));
    if (inUse && !RELEASE_KEYS.empty() && published()) {
        const Manifest& manifest = **published_;
        const Result<int> java = publishedRuntimeJava(manifest);
        const auto offered = parseVersion(manifest.version);
        // A newer runtime is passed over when its Java falls below the required release, since the
        // launcher could not start with it.
        if (java && (!required || *java >= *required) && isOlderThan(*parseVersion(inUse->version), *offered))
            installPublished(manifest, *java);
    }
    // Asked again because an install above may have changed the choice.
    const auto starting = runtimes_.choose(required);
    log_.write("runtime", "the launcher starts with the maker's runtime in " + starting->folder.u8string());
}

bool MakerRuntimeOffer::installPublished(const Manifest& manifest, int java)
{
    printLine(message::installingJava(manifest.version));
    // Looked up before the install, so that the delta note names the runtime that was there
    // before.
    const auto inUse = newestMakerRuntime(makerRuntimesFolder(context_.installDir));
    DeltaReport delta;
    Result<JavaRuntime> installed = Failure{"", ""};
    {
        // The block ends the progress line before the outcome is handled.
        DownloadProgress progress(standardOutputIsTerminal());
        installed = installMakerRuntime(makerRuntimesFolder(context_.installDir), manifest, &progress, delta);
    }
    const std::string note = describe(delta, inUse ? inUse->version : std::string(), "archive");
    if (!note.empty()) log_.write("delta", note);
    if (!installed) {
        log_.write("runtime", "installing v" + manifest.version + " failed: " + describe(installed.failure()));
        return false;
    }
    runtimes_.useMakerRuntime(*installed);
    log_.write("runtime", "installed v" + manifest.version + " (Java " + std::to_string(java) + ") in "
                              + installed->folder.parent_path().u8string());
    return true;
}
