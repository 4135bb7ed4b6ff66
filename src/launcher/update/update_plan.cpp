/*
 * Compares the highest local version with the published one, then lets the rollout and the Java
 * requirement narrow the result. Whatever makes the comparison impossible goes through failed(),
 * which picks the fallback by whether anything was installed.
 */
#include "launcher/update/update_plan.h"

#include "launcher/version.h"

namespace {

using Action = UpdatePlan::Action;
using Fault = UpdatePlan::Fault;

// The check failed: with nothing installed there is nothing to fall back on
// but whatever the server hands out.
UpdatePlan failed(const InstallState& state, Fault fault, Failure cause = {})
{
    UpdatePlan plan;
    // Failed jars count as well, so an install that has nothing else gets CheckFailed, not
    // FirstInstall.
    const bool installed = state.newest() || !state.failedJars.empty();
    plan.action = installed ? Action::CheckFailed : Action::FirstInstall;
    plan.fault = fault;
    plan.cause = std::move(cause);
    return plan;
}

} // namespace

UpdatePlan planUpdate(const InstallState& state, const Result<Manifest>& published,
                      const std::optional<JavaRuntime>& runtimeForRelease, const std::string& installId)
{
    if (!published) return failed(state, Fault::ManifestUnread, published.failure());

    const auto local = parseVersion(state.highestVersion());
    const auto remote = parseVersion(published->version);
    if (!local || !remote) return failed(state, Fault::VersionUnread, {"a version does not parse", ""});

    UpdatePlan plan;
    // A default plan already says NothingToDo.
    if (!isOlderThan(*local, *remote)) return plan;

    plan.offer = offerTo(installId, *published);
    if (!plan.offer.offered) {
        if (state.newest()) {
            plan.action = Action::NotOfferedYet;
            return plan;
        }
        // Runs on without returning: the Java check and the download below still settle what
        // happens if no previous release will do.
        plan.previousInstead = true;
    }

    const std::optional<int> required = published->java;
    // Only a runtime that was found and is too old stops the download; with none found it goes
    // ahead.
    if (required && runtimeForRelease && !meets(*runtimeForRelease, *required)) {
        plan.action = Action::NeedsNewerJava;
        plan.requiredJava = *required;
        plan.newestJava = *runtimeForRelease;
        return plan;
    }
    plan.action = Action::Download;
    plan.version = published->version;
    plan.firstInstallIfFailed = state.newest() == nullptr;
    return plan;
}
