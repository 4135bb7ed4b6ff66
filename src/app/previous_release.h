// The previous launcher release taken where the current one is not for this
// install (launcher/update/previous_release.h): what a run prints and logs
// when it installs it. A first install that a staged release's rollout has
// not reached takes it as an update would; a run whose only installed jar
// did not start takes it with the fallback's line, and then starts it as a
// jar it installed.
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/java/java_runtimes.h"
#include "launcher/release/manifest.h"
#include "launcher/release/rollout.h"

#include <string>

class RunLog;

// What became of a first install of the previous release.
enum class PreviousInstall {
    NoneWillDo,     // none is published that will do, and nothing was printed
    Installed,      // it was installed, as an update is
    DownloadFailed, // its download failed, as an update's does
};

// Nothing installed, and the published release not offered to this install
// (offer): installs the previous release when one will do, printing the
// lines of an update to it, and logs which release the first install takes
// and why. When none will do, the caller installs the published release, as
// it would have; when its download failed, the caller goes on as after any
// failed download.
PreviousInstall installPreviousRelease(InstallState& state, JavaRuntimes& runtimes, const ManifestContext& context,
                                       const Manifest& published, const Offer& offer, RunLog& log);

// No jar installed but those set aside, the newest of them failed:
// installs the previous release when one will do, older than failed, and
// prints the fallback's line. False when none was installed, the log saying
// why.
bool fallBackToPreviousRelease(InstallState& state, JavaRuntimes& runtimes, const ManifestContext& context,
                               const std::string& failed, RunLog& log);

// What the log says of a first install of the published release: which
// release it takes, and why.
std::string firstInstallOfCurrent(const Manifest& published, const Offer& offer);
