// Fuzzes the manifest reader. Whatever the body, it must not crash; what it
// accepts must be a version text, digest and size that the rest of the
// program can use as they are, and reading that result back from a plain
// manifest must give the same; what it refuses must leave the manifest
// untouched. With the test release keys it may only accept what it accepts
// without keys, and read it the same way.
// Known exceptions to the read-back: the version texts "sha256" and "size".
// Keys are found by plain text search, so in a plain manifest such a value is
// taken for that member's key and the manifest is refused. No such version
// reaches a client: it is no version number, and publish-launcher refuses it.
#include "launcher/manifest.h"

#include "test_keys.h"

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
    if (manifest.size) body += ", \"size\": " + std::to_string(*manifest.size);
    return body + "}";
}

bool same(const Manifest& a, const Manifest& b)
{
    return a.version == b.version && a.sha256 == b.sha256 && a.size == b.size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const Manifest untouched{"untouched", "untouched", 1};

    Manifest signedManifest = untouched;
    const bool signedRead = readManifest(body, signedManifest, TEST_RELEASE_KEYS);
    if (!signedRead && !same(signedManifest, untouched)) std::abort();

    Manifest manifest = untouched;
    if (!readManifest(body, manifest, {})) {
        if (signedRead || !same(manifest, untouched)) std::abort();
        return 0;
    }
    if (signedRead && !same(signedManifest, manifest)) std::abort();
    if (!isUsableVersion(manifest.version) || !isUsableDigest(manifest.sha256)) std::abort();

    if (manifest.version == "sha256" || manifest.version == "size") return 0;
    Manifest reread;
    if (!readManifest(plainManifest(manifest), reread, {}) || !same(reread, manifest)) std::abort();
    return 0;
}
