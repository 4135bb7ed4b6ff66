// A launcher release's jar downloaded as the sequence shows it: the progress
// line on a console, and in the log what a delta moved or why the whole jar
// came instead (launcher_download.h does the download). The jar's first
// start is then pending (first_start.h).
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/release/manifest.h"
#include "transfer/result.h"

#include <string>
#include <vector>

class RunLog;

Result<void> downloadJar(InstallState& state, const std::string& version, const Manifest& release,
                         const std::vector<std::string>& addresses, RunLog& log);
