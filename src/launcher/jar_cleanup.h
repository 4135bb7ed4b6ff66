// Keeps the install directory from growing with every update: once a version
// is installed, the jars older than it go, except the newest of them (the way
// back), with their side files; so do the older jars set aside (their records
// with them) and the partial downloads of any other version. Only names of the launcher's own pattern are touched, and only
// files the install state lists; what goes leaves the state too. A file that
// cannot be removed (a running launcher may hold it) stays for a later run;
// nothing here throws or reports.
#pragma once

#include "launcher/install_state.h"

#include <string>

void removeOutdatedJars(InstallState& state, const std::string& installedVersion);

// Removes the partial downloads of every version but the given one, with
// their side files.
void removeOtherPartialDownloads(InstallState& state, const std::string& version);
