// Compares the installed launcher with the one the update manifest names and
// downloads the newer one, unless no Java runtime found can run it. Each
// outcome but Current prints its own message. File-system errors of the jar
// lookup are not caught.
#pragma once

#include "app/run_log.h"
#include "launcher/java_runtimes.h"
#include "launcher/manifest.h"

#include <filesystem>

enum class UpdateCheck {
    Current,    // up to date, or updated
    Failed,     // the manifest could not be read, a version did not parse, or the download failed
    JavaTooOld, // the update needs a newer Java than any found; the download page is open
};

// manifest: what the update server published, when it could be read; a
// download after a failed check still holds the jar to its digest and size.
// What was found and why anything failed goes to the log.
UpdateCheck checkForUpdates(Manifest& manifest, const ManifestContext& context, JavaRuntimes& runtimes, RunLog& log);
