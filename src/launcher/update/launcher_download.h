// Puts a launcher release's jar into the install directory under the name of
// the given version text, and into the install state. The jar is fetched from
// the first of its addresses, and from the next only when the one before
// answered 404 (jarAddresses: the release's versioned path, then
// /launcher/latest.jar, which a host published by older tools alone has).
// Only a zip
// archive with the digest and size the manifest named (when it named them)
// replaces what was there. With release keys built in, no jar is fetched
// unless the manifest named both: a manifest is only read then when its
// signature of them verified. The Java release the manifest named is
// recorded beside the jar. A download cut off is kept as
// kelvralauncher_<release>.jar.part, with its record beside it, and the next
// download of the same release from the same address continues it; the
// partial downloads of other releases go when a download starts. A transfer
// slower than 1 KiB/s for 60 s ends, its part kept (downloadOptions()).
// When a jar is installed and the manifest named the digest and size, the
// new jar is built from the installed one's bytes plus ranges of the
// published one (delta_download.h), under the same checks; should that fail
// in any way, the whole jar is downloaded at once, and the report says why.
// Never throws; the failure says why nothing usable was stored.
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/release/manifest.h"
#include "platform/http.h"
#include "transfer/delta_download.h"
#include "transfer/result.h"

#include <string>
#include <vector>

// Where the jar of a manifest's release is: its versioned path, then
// latest.jar; latest.jar alone for a manifest that names no version (none
// was read).
std::vector<std::string> jarAddresses(const Manifest& published);

// addresses: one at least (jarAddresses, or a release's versioned path
// alone). progress, when given, sees the body as it arrives; delta, when
// given, is told what the delta moved or why it was not used.
Result<void> downloadLauncher(InstallState& state, const std::string& versionText, const Manifest& published,
                              const std::vector<std::string>& addresses, BodySink* progress = nullptr,
                              DeltaReport* delta = nullptr);
