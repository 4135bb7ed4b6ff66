// How the program speaks to the update server: its user agent and the
// authorities it trusts, as the build set them, the time limits of each
// kind of request, and where a release's jar is.
#pragma once

#include "platform/http.h"

#include <string>

// The address of a launcher release's jar at the path named for its version,
// /launcher/releases/kelvralauncher_<version>.jar, which never changes.
std::string releaseJarUrl(const std::string& version);

// The manifest's, and any small answer's: the time limits every transfer
// has by default (HttpOptions), and the whole answer within 60 s, so that a
// server that trickles cannot hold the run.
const HttpOptions& updateServerOptions();

// A jar's or the program file's: no limit on the whole, since a large file
// on a slow line takes its time, but under 1 KiB/s for 60 s the transfer
// ends, and what came is kept for resuming.
const HttpOptions& downloadOptions();

// A report's (health_report.h): one small request that must not hold the
// run, so every limit is the report's wait (KELVRA_HEALTH_REPORT_WAIT_MS).
const HttpOptions& reportOptions();
