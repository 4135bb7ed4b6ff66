// The program updates itself, in builds with release keys only: when the
// update server's manifest for this platform, signed by a release key, names
// a newer version and the program's file can be replaced, the new program is
// downloaded, tried, and takes the program's place; it starts next time. A
// new program that fails the try is rejected and not downloaded again. Prints a
// line before the download and one after a successful update; everything
// else is silent, what it came to or why it failed in the result. After an
// update, the program's entry in the installed apps gives the new version
// when the entry is that of the program's own folder (its setup program's
// install), and the log says so. The decision is
// launcher/self_update_plan.h's; this carries it out.
#pragma once

#include "launcher/release/manifest.h"
#include "launcher/update/self_update_plan.h"
#include "transfer/result.h"

#include <string>

class RunLog;

// context: the run's clock reading and install folder, which the program's
// own manifest is checked against; installId: this install's, which places
// it in a staged release's rollout (launcher/rollout.h). Fails when no
// signed manifest could be read, its version does not parse, or the
// download or the swap failed. Never throws. Where the swap leaves a moment
// with no program under its name (Windows: between moving it aside and
// putting the new one in its place), log is told first how to put it back.
Result<SelfUpdateOutcome> updateBootstrapper(const ManifestContext& context, const std::string& installId, RunLog& log);
