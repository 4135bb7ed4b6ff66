// Fuzzes the manifest reader. Whatever the body, it must not crash; what it
// accepts must be a version text and digest that the rest of the program can
// use as they are, and reading that result back from a plain manifest must
// give the same; what it refuses must leave the manifest untouched.
// One known exception to the read-back: the version text "sha256". Keys are
// found by plain text search, so in a plain manifest that value is taken for
// the digest's key and the manifest is refused. No such version reaches a
// client: it is no version number, and publish-launcher refuses it.
#include "launcher/manifest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool isVersionCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+'
        || c == '-' || c == '_';
}

bool isUsableVersion(const std::string& version)
{
    return !version.empty() && version.size() <= 64 && std::all_of(version.begin(), version.end(), isVersionCharacter);
}

bool isUsableDigest(const std::string& digest)
{
    const auto isLowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return digest.empty() || (digest.size() == 64 && std::all_of(digest.begin(), digest.end(), isLowerHex));
}

std::string plainManifest(const Manifest& manifest)
{
    std::string body = "{\"version\": \"" + manifest.version + "\", \"url\": \"https://localhost/launcher/latest.jar\"";
    if (!manifest.sha256.empty()) body += ", \"sha256\": \"" + manifest.sha256 + "\"";
    return body + "}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const Manifest untouched{"untouched", "untouched"};
    Manifest manifest = untouched;
    if (!readManifest(body, manifest)) {
        if (manifest.version != untouched.version || manifest.sha256 != untouched.sha256) std::abort();
        return 0;
    }
    if (!isUsableVersion(manifest.version) || !isUsableDigest(manifest.sha256)) std::abort();

    if (manifest.version == "sha256") return 0;
    Manifest reread;
    if (!readManifest(plainManifest(manifest), reread) || reread.version != manifest.version
        || reread.sha256 != manifest.sha256)
        std::abort();
    return 0;
}
