/*
 * Names the kinds of release that differ by platform, and checks a statement's signature against a
 * list of keys.
 */
#include "launcher/release/release_signature.h"

#include "base/base64.h"

#include <algorithm>

std::string bootstrapperRelease(const std::string& platform)
{
    return "kelvra-bootstrapper-" + platform + "-release-2";
}

std::string runtimeRelease(const std::string& platform)
{
    return "kelvra-runtime-" + platform + "-release-2";
}

bool isSignedByAnyKey(const std::string& statement, const std::string& signatureBase64,
                      const std::vector<P256PublicKey>& keys)
{
    const auto bytes = decodeBase64(signatureBase64);
    P256Signature signature;
    // The length must match exactly before the copy, which would otherwise overrun the fixed-size
    // signature.
    if (!bytes || bytes->size() != signature.size()) return false;
    std::copy(bytes->begin(), bytes->end(), signature.begin());
    // An empty key list gives false.
    return std::any_of(keys.begin(), keys.end(),
                       [&](const P256PublicKey& key) { return verifyP256Signature(key, statement, signature); });
}
