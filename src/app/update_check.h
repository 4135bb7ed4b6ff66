// Compares the installed launcher with the one the update manifest names and
// downloads the newer one. False when the manifest could not be read, a
// version text did not parse or the download failed; each case prints its
// own message. File-system errors of the jar lookup are not caught.
#pragma once

#include "launcher/manifest.h"

#include <filesystem>

// manifest: what the update server published, when it could be read; a
// download after a failed check still holds the jar to its digest and size.
bool checkForUpdates(Manifest& manifest, const std::filesystem::path& installDir);
