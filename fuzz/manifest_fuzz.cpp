// Fuzzes the manifest reader. Whatever the body, it must not crash; what it
// accepts must be a version text and digest that the rest of the program can
// use as they are, with a statement of one "name=value" line per member of
// the table, and reading the values back from a plain manifest of the table's
// members must give the same statement. With the test release keys it may
// only accept what it accepts without keys, and read it the same way. A
// refusal names the step that failed; without keys the log shows just "the
// manifest is not readable".
// Known exceptions to the read-back: a version text that is the name of a
// member ("sha256", "serial", ...). Keys are found by plain text search, so
// in a plain manifest such a value is taken for that member's key. No such
// version reaches a client: it is no version number, and publish-launcher
// refuses it.
#include "launcher/release/manifest.h"

#include "test_keys.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Before the expiry of most manifests a fuzzer makes, and after some.
constexpr std::int64_t NOW = 1800000000;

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

// One line per member, each value free of line ends and of '='.
bool isWellFormedStatement(const Manifest& manifest)
{
    for (const auto& member : MANIFEST_MEMBERS) {
        const std::string value = member.statementValue(manifest);
        if (value.find('\n') != std::string::npos || value.find('=') != std::string::npos) return false;
    }
    const std::string statement = releaseStatement("kind", manifest);
    return static_cast<std::size_t>(std::count(statement.begin(), statement.end(), '\n'))
           == MANIFEST_MEMBERS.size() + 1;
}

bool isMemberName(const std::string& text)
{
    return text == "url" || text == "signature"
           || std::any_of(MANIFEST_MEMBERS.begin(), MANIFEST_MEMBERS.end(),
                          [&](const ManifestMember& member) { return text == member.name; });
}

std::string plainManifest(const Manifest& manifest)
{
    std::string body = "{\"url\": \"https://localhost/launcher/latest.jar\"";
    for (const auto& member : MANIFEST_MEMBERS) {
        const std::string value = member.statementValue(manifest);
        if (!value.empty()) body += ", \"" + std::string(member.name) + "\": \"" + value + "\"";
    }
    return body + "}";
}

std::string statementOf(const Manifest& manifest)
{
    return releaseStatement(LAUNCHER_RELEASE, manifest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);

    const auto signedManifest = readManifest(body, LAUNCHER_RELEASE, NOW, TEST_RELEASE_KEYS);
    if (!signedManifest && signedManifest.failure().step.empty()) std::abort();

    const auto manifest = readManifest(body, LAUNCHER_RELEASE, NOW, {});
    if (!manifest) {
        if (signedManifest || describe(manifest.failure()) != "the manifest is not readable") std::abort();
        return 0;
    }
    if (signedManifest && statementOf(*signedManifest) != statementOf(*manifest)) std::abort();
    if (!isUsableVersion(manifest->version) || !isUsableDigest(manifest->sha256)) std::abort();
    if (!isWellFormedStatement(*manifest)) std::abort();

    if (isMemberName(manifest->version)) return 0;
    const auto reread = readManifest(plainManifest(*manifest), LAUNCHER_RELEASE, NOW, {});
    if (!reread || statementOf(*reread) != statementOf(*manifest)) std::abort();
    return 0;
}
