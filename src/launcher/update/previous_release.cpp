/*
 * Decides whether the previous release can stand in for another one, and returns its manifest or
 * the reason it cannot. fetchPreviousRelease does the reading and the choice of a Java runtime,
 * then leaves the decision to usablePreviousRelease, which works only on what it is given.
 */
#include "launcher/update/previous_release.h"

#include "launcher/version.h"
#include "settings/settings.h"

#include <algorithm>

Result<Manifest> usablePreviousRelease(const Result<Manifest>& read, const std::string& instead,
                                       const InstallState& state, const std::optional<JavaRuntime>& runtime)
{
    if (!read) {
        if (read.failure().status == STATUS_NOT_FOUND) return Failure{"no previous release is published", ""};
        return Failure{"the previous release's manifest", describe(read.failure())};
    }
    const std::string named = "v" + read->version + ", the previous release,";
    const auto version = parseVersion(read->version);
    const auto current = parseVersion(instead);
    // A version that does not parse cannot be shown to be older, so it is refused too. An equal
    // version is refused as well.
    if (!version || !current || !isOlderThan(*version, *current))
        return Failure{named + " is not older than v" + instead, ""};
    const bool setAside = std::any_of(state.failedJars.begin(), state.failedJars.end(),
                                      [&](const InstalledJar& jar) { return jar.version == read->version; });
    if (setAside) return Failure{named + " was set aside: it did not start before", ""};
    // With no runtime chosen the release passes here, so a missing Java alone does not rule it
    // out.
    if (read->java && runtime && !meets(*runtime, *read->java))
        return Failure{named + " needs Java " + std::to_string(*read->java) + "; the newest Java found is "
                           + std::to_string(*runtime->release),
                       ""};
    return read;
}

Result<Manifest> fetchPreviousRelease(const std::string& instead, const InstallState& state, JavaRuntimes& runtimes,
                                      const ManifestContext& context)
{
    const Result<Manifest> read = fetchManifest(PREVIOUS_MANIFEST_URL, PREVIOUS_MANIFEST, context);
    // The manifest's Java release may be looked at only when the read succeeded, hence the order
    // of the conditions.
    const std::optional<JavaRuntime> runtime = read && read->java ? runtimes.choose(read->java) : std::nullopt;
    return usablePreviousRelease(read, instead, state, runtime);
}
