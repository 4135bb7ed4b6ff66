// Keeps the install directory from growing with every update: once a version
// is installed, the jars older than it go, except the newest of them (the way
// back), with their side files; so do the older jars set aside (their records
// with them) and the partial downloads of any other version. Only names of
// the launcher's own pattern are touched, and only files the install state
// lists; what goes leaves the state too. Each file is tried once: one that
// cannot be removed (a running launcher may hold its jar for hours) stays,
// without a wait, for a later run, which removes it even when it has nothing
// to update. Nothing here throws or reports.
#pragma once

#include "launcher/install/install_state.h"

#include <string>

void removeOutdatedJars(InstallState& state, const std::string& installedVersion);

// What a run that installed nothing removes: the same jars, measured against
// the newest installed one, and the partial downloads of the versions not
// newer than it (a newer one's may be continued). Costs nothing but the
// removals: the state's listing is the one the run read.
void removeLeftovers(InstallState& state);

// Removes the partial downloads of every version but the given one, with
// their side files.
void removeOtherPartialDownloads(InstallState& state, const std::string& version);
