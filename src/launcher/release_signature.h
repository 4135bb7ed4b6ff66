// What the maker signs for a release, and its check under the release keys:
// an ECDSA P-256 signature, in base64, of the SHA-256 digest of the text
//   <kind>\n<version>\n<sha256>\n<size>\n
// where kind names what is released, such as LAUNCHER_RELEASE.
#pragma once

#include "platform/signature.h"

#include <string>
#include <vector>

inline const std::string LAUNCHER_RELEASE = "kelvra-launcher-release";

// The kind of this program's own releases for a platform ("windows",
// "linux"): kelvra-bootstrapper-<platform>-release.
std::string bootstrapperRelease(const std::string& platform);

// sha256: the digest in lowercase hexadecimal; size: the length in bytes as
// the manifest writes it.
std::string releaseStatement(const std::string& kind, const std::string& version, const std::string& sha256,
                             const std::string& size);

// True when signatureBase64 is strict base64 of a 64-byte signature r || s of
// the statement under any one of the keys.
bool isSignedByAnyKey(const std::string& statement, const std::string& signatureBase64,
                      const std::vector<P256PublicKey>& keys);
