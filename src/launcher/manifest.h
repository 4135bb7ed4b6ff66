// The update manifest: a small JSON object naming the latest launcher version.
// It is read by plain text search, not a JSON parser: the first occurrence of
// each quoted key counts, members may come in any order, "url" must be there.
#pragma once

#include "bootstrap/settings.h"

#include <string>

// The version text of the manifest: white space and double quotes dropped,
// then 1 to 64 letters, digits and . + - _ .
bool readManifest(const std::string& body, std::string& versionText);

// Fetches MANIFEST_URL and reads it. False, with versionText untouched, when
// the manifest could not be fetched or is not acceptable; never throws.
bool fetchManifest(std::string& versionText, const std::string& url = MANIFEST_URL);
