// When a run downloads, and why: one decision from what is installed, what
// the update server published (or why that could not be read) and the Java
// runtime found for the published release. A version set aside counts as
// installed: it is never downloaded again. It does no I/O and prints
// nothing; the sequence carries the plan out.
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/java/java_runtimes.h"
#include "launcher/release/manifest.h"
#include "launcher/release/rollout.h"
#include "transfer/result.h"

#include <optional>
#include <string>

struct UpdatePlan {
    enum class Action {
        NothingToDo,    // the installed jar is not older than the published one
        Download,       // the published release is newer: download it
        NotOfferedYet,  // the published release is newer, but its rollout has not reached this install
        FirstInstall,   // nothing is installed and the check failed: download what is there
        NeedsNewerJava, // the published release needs a newer Java than any found: not downloaded
        CheckFailed,    // the check failed: the installed jar starts as it is
    };
    // What made the check fail.
    enum class Fault {
        None,
        ManifestUnread, // no acceptable manifest was read (cause: why)
        VersionUnread,  // the installed or published version text does not parse (cause: the step
                        // alone; the app words why for the user)
    };

    Action action = Action::NothingToDo;
    std::string version; // Download: the published version
    bool firstInstallIfFailed =
        false; // Download: nothing is installed, so a failed download is followed by a first install
    // Download and NeedsNewerJava with nothing installed: the published
    // release is not offered to this install yet, so the previous release is
    // installed instead when one is published that will do; the action is
    // what happens without one.
    bool previousInstead = false;
    Offer offer = {};            // NotOfferedYet, and any plan with nothing installed: where the rollout stands
    int requiredJava = 0;        // NeedsNewerJava: the release the published jar needs,
    JavaRuntime newestJava = {}; // and the newest runtime found
    Fault fault = Fault::None;   // CheckFailed and FirstInstall,
    Failure cause = {};          // and what failed
};

// runtimeForRelease: the runtime chosen for the Java release the published
// manifest names (JavaRuntimes::choose); ignored when it names none.
// installId: this install's (rollout.h); a staged rollout holds back
// updates, and with nothing installed sends an install outside it to the
// previous release (previousInstead).
UpdatePlan planUpdate(const InstallState& state, const Result<Manifest>& published,
                      const std::optional<JavaRuntime>& runtimeForRelease, const std::string& installId);
