// The report of a first start: once the watched first start of a jar this
// run installed has decided, one GET tells the update server how it went,
// so that the maker sees a failing release in the server's access log:
//   /launcher/health/<version>/started
//   /launcher/health/<version>/did-not-start?status=<exit status>
// <version> is the version text of the jar's name (letters, digits and
// . + - _, which stand in a path as they are). The request carries nothing
// else: no install id, no cookie, no body; the usual user agent, proxies and
// trust of the update server. It is tried once, within its own time limit,
// and whatever the server answers (a static host answers 404) ends it.
// Nothing here prints or logs.
#pragma once

#include "transfer/result.h"

#include <optional>
#include <string>

// The path of the report: started without a status (the runtime ran on, or
// ended with 0), did-not-start with the status it ended with, in decimal; a
// Windows status reads as the unsigned number Windows gives it.
std::string healthReportPath(const std::string& version, std::optional<int> failedStatus);

// Sends the report to the address, once. The HTTP status the server
// answered, whatever it was; the failure when no answer came in time.
Result<int> sendHealthReport(const std::string& url);
