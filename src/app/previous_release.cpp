/*
 * Installs the release before a given one in two situations: a first install to which the
 * published release is not yet offered, and a run whose jar did not start. Both ask
 * fetchPreviousRelease for a manifest that will do and then download its jar through
 * downloadPrevious. They differ in what they print and in how they tell the caller of a failure.
 */
#include "app/previous_release.h"

#include "app/console.h"
#include "app/jar_download.h"
#include "app/messages.h"
#include "app/run_log.h"
#include "launcher/release/update_server.h"
#include "launcher/update/previous_release.h"

namespace {

constexpr int EVERY_INSTALL = 100;

// Downloads the previous release's jar from its versioned path alone.
Result<void> downloadPrevious(InstallState& state, const Manifest& previous, RunLog& log)
{
    return downloadJar(state, previous.version, previous, {releaseJarUrl(previous.version)}, log);
}

} // namespace

std::string firstInstallOfCurrent(const Manifest& published, const Offer& offer)
{
    const std::string taken = "a first install takes v" + published.version + ", the current release: ";
    // At 100 the bucket decides nothing and is left out. A rollout of 25 is logged with the bucket
    // and "rollout 25%", the numbers behind the offer.
    if (offer.rollout >= EVERY_INSTALL) return taken + "published to every install";
    return taken + "offered to this install: bucket " + std::to_string(offer.bucket) + " of "
           + std::to_string(ROLLOUT_BUCKETS) + ", rollout " + std::to_string(offer.rollout) + "%";
}

PreviousInstall installPreviousRelease(InstallState& state, JavaRuntimes& runtimes, const ManifestContext& context,
                                       const Manifest& published, const Offer& offer, RunLog& log)
{
    const std::string staged = "v" + published.version + " is published, " + notOfferedYet(offer);
    const Result<Manifest> previous = fetchPreviousRelease(published.version, state, runtimes, context);
    // Returns before the updating line is printed, so the console does not announce a version that
    // is not coming. The caller can tell this from a failed download and take the published
    // release instead.
    if (!previous) {
        log.write("install", "a first install takes v" + published.version + ", the current release, though " + staged
                                 + ": " + describe(previous.failure()));
        return PreviousInstall::NoneWillDo;
    }
    log.write("install", "a first install takes v" + previous->version + ", the previous release: " + staged);
    // Printed before the download, while the state still gives the version being replaced.
    printLine(message::updating(state.installedVersion(), previous->version));
    const auto downloaded = downloadPrevious(state, *previous, log);
    if (!downloaded) {
        log.write("install", "download of v" + previous->version + " failed: " + describe(downloaded.failure()));
        printError(message::UPDATE_FAILED);
        return PreviousInstall::DownloadFailed;
    }
    log.write("install", "installed v" + previous->version + ", the previous release");
    printLine(message::UPDATED);
    return PreviousInstall::Installed;
}

bool fallBackToPreviousRelease(InstallState& state, JavaRuntimes& runtimes, const ManifestContext& context,
                               const std::string& failed, RunLog& log)
{
    const Result<Manifest> previous = fetchPreviousRelease(failed, state, runtimes, context);
    if (!previous) {
        log.write("previous release", "none to start in place of v" + failed + ": " + describe(previous.failure()));
        return false;
    }
    const auto downloaded = downloadPrevious(state, *previous, log);
    // Unlike the first install above, this failure prints no error; the log has the cause, and
    // false leaves the next step to the caller.
    if (!downloaded) {
        log.write("previous release",
                  "download of v" + previous->version + " failed: " + describe(downloaded.failure()));
        return false;
    }
    log.write("previous release", "installed v" + previous->version + " in place of v" + failed);
    // The line says that the previous version is starting, so it waits until that jar is
    // installed. The start itself is left to the caller.
    const std::string fallback = message::didNotStart(failed, previous->version);
    printLine(fallback);
    log.write("first start", fallback);
    return true;
}
