// What the maker signs for a release, and its check under the release keys:
// an ECDSA P-256 signature, in base64, of the SHA-256 digest of a statement
// whose first line names the kind of release (the statement's other lines
// come from the manifest's members: see manifest.h).
#pragma once

#include "platform/signature.h"

#include <string>
#include <vector>

inline const std::string LAUNCHER_RELEASE = "kelvra-launcher-release-2";
// The previous launcher release (previous.json): its own first line, so that
// its signature never passes for the current release's, nor the other way.
inline const std::string PREVIOUS_RELEASE = "kelvra-launcher-previous-release-2";

// The kind of this program's own releases for a platform ("windows",
// "linux"): kelvra-bootstrapper-<platform>-release-2.
std::string bootstrapperRelease(const std::string& platform);

// The kind of the maker's Java runtime releases for a platform:
// kelvra-runtime-<platform>-release-2.
std::string runtimeRelease(const std::string& platform);

// True when signatureBase64 is strict base64 of a 64-byte signature r || s of
// the statement under any one of the keys.
bool isSignedByAnyKey(const std::string& statement, const std::string& signatureBase64,
                      const std::vector<P256PublicKey>& keys);
