// The previous launcher release: the newest one that reached every install
// before the current one, named by the update server's previous.json
// (PREVIOUS_MANIFEST_URL) with the same members as latest.json, signed under
// its own first line. An install takes it where the current release is not
// for it: a first install that a staged release's rollout has not reached,
// and an install whose only jar did not start. Its manifest is held to what
// latest.json is held to (manifest.h: signature, expiry, and a serial record
// of its own), its jar is fetched from its versioned path alone, with the
// checks of any jar (launcher_download.h).
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/java/java_runtimes.h"
#include "launcher/release/manifest.h"
#include "transfer/result.h"

#include <optional>
#include <string>

// Whether the previous release read may stand in for the release of version
// instead: it must be older, not a version set aside, and a Java release
// the runtime chosen for it meets (runtime: JavaRuntimes::choose of the
// release it names; ignored when it names none). The failure says why not:
// "no previous release is published" for a 404.
Result<Manifest> usablePreviousRelease(const Result<Manifest>& read, const std::string& instead,
                                       const InstallState& state, const std::optional<JavaRuntime>& runtime);

// Fetches previous.json and holds it to the above.
Result<Manifest> fetchPreviousRelease(const std::string& instead, const InstallState& state, JavaRuntimes& runtimes,
                                      const ManifestContext& context);
