// Starting the installed launcher: the install state's newest jar, with the
// windowless program of the runtime chosen for the Java release it needs,
// and --dir <install folder>.
#pragma once

#include "launcher/install_state.h"
#include "launcher/java_runtimes.h"
#include "transfer/result.h"

#include <string>

// What was started with what; fails, the cause saying why, when no jar is
// installed, no runtime was found or it could not be started.
Result<std::string> launchLauncher(const InstallState& state, JavaRuntimes& runtimes);
