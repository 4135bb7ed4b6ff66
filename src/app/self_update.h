// The program updates itself, in builds with release keys only: when the
// update server's manifest for this platform, signed by a release key, names
// a newer version and the program's file can be replaced, the new program is
// downloaded, tried, and takes the program's place; it starts next time. A
// new program that fails the try is rejected and not downloaded again. Prints a
// line before the download and one after a successful update; everything
// else is silent, its cause in the result.
#pragma once

#include "launcher/manifest.h"

#include <string>

enum class SelfUpdate {
    Off,     // no release keys built in: nothing looked for
    Current, // no newer version published, or not offered to this install yet
    Skipped, // this user cannot replace the program's file, it is not the program's own, or the release was rejected before
    Updated, // the new program is in place
    Failed,  // no signed manifest to read, or the download or the swap failed
};

struct SelfUpdateResult {
    SelfUpdate outcome;
    std::string cause;
};

class RunLog;

// context: the run's clock reading and install folder, which the program's
// own manifest is checked against; installId: this install's, which places
// it in a staged release's rollout (launcher/rollout.h). Never throws. Where the swap leaves a
// moment with no program under its name (Windows: between moving it aside
// and putting the new one in its place), log is told first how to put it
// back.
SelfUpdateResult updateBootstrapper(const ManifestContext& context, const std::string& installId, RunLog& log);
