// The update manifest: a small JSON object naming the latest launcher version
// and, optionally, the SHA-256 digest of its jar. It is read by plain text
// search, not a JSON parser: the first occurrence of each quoted key counts,
// members may come in any order, and "url" must be there.
#pragma once

#include "settings/settings.h"

#include <optional>
#include <string>

struct Manifest {
    std::string version; // 1 to 64 letters, digits and . + - _
    std::string sha256;  // 64 lowercase hexadecimal characters, or empty
    std::optional<int> java; // the lowest Java release the jar runs on, when named
};

// White space and double quotes in the values are dropped before they are checked.
bool readManifest(const std::string& body, Manifest& manifest);

// Fetches and reads the manifest. False, with the manifest untouched, when it
// could not be fetched or is not acceptable; never throws.
bool fetchManifest(Manifest& manifest, const std::string& url = MANIFEST_URL);
