// The update manifest: a small JSON object naming the latest version of a
// release (the launcher's, or this program's own) and, optionally, the SHA-256
// digest and size of its file and the maker's signature of them. It is read
// by plain text search, not a JSON parser: the first occurrence of each quoted
// key counts, members may come in any order, and "url" must be there. With
// release keys, only a manifest that names the digest and size and carries a
// signature of them, for its kind of release, valid under one of the keys is
// read (see release_signature.h); without keys the signature is ignored.
#pragma once

#include "launcher/release_signature.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Manifest {
    std::string version; // 1 to 64 letters, digits and . + - _
    std::string sha256{}; // 64 lowercase hexadecimal characters, or empty
    std::optional<std::uint64_t> size = std::nullopt; // the jar's length in bytes, when named
    std::optional<int> java = std::nullopt; // the lowest Java release the jar runs on, when named
};

// The longest manifest body read; a longer one is not read at all.
constexpr std::size_t MAX_MANIFEST_LENGTH = 64 * 1024;

// White space and double quotes in the values are dropped before they are
// checked. The digest may be written in capitals; the size is decimal digits
// without sign or leading zero. kind: the release the signature must name.
bool readManifest(const std::string& body, Manifest& manifest, const std::vector<ReleaseKey>& keys = RELEASE_KEYS,
                  const std::string& kind = LAUNCHER_RELEASE);

// Fetches and reads the manifest of a release of this kind. False, with the
// manifest untouched, when it could not be fetched, is longer than
// MAX_MANIFEST_LENGTH or is not acceptable, and then failure, when given,
// receives why; never throws.
bool fetchManifest(Manifest& manifest, const std::string& url = MANIFEST_URL, std::string* failure = nullptr,
                   const std::string& kind = LAUNCHER_RELEASE);
