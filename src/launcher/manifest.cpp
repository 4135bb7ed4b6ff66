/*
 * Turns the text of a release manifest into a Manifest or rejects it as a whole. Members are found
 * by plain text search rather than by a JSON parser, and the values taken over are then held to a
 * narrow set of characters or numbers. When keys are given, a signature over version, digest and
 * size must fit as well. readManifest assigns its result in the last step, so a false return
 * leaves the caller's manifest as it was.
 */
#include "launcher/manifest.h"

#include "launcher/java_requirement.h"
#include "launcher/release_signature.h"
#include "launcher/update_server.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace {

constexpr std::size_t MAX_VERSION_LENGTH = 64;
constexpr std::size_t SHA256_LENGTH = 64;

// Unlike std::isspace, this does not depend on the locale and takes negative char values.
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isVersionCharacter(char c)
{
    return isDigit(c) || isLetter(c) || c == '.' || c == '+' || c == '-' || c == '_';
}

// Absent and Malformed are kept apart because an optional member may be missing, but one that is
// there must be readable.
enum class Member { Absent, Found, Malformed };

// The value of the first member named key, without white space and quotes:
// from its colon to the first ',' after it or, when no ',' follows at all,
// to the first '}'.
Member findMember(const std::string& body, const std::string& key, std::string& value)
{
    // The quotes are part of the search, so size is not found inside a longer name such as
    // "filesize".
    const auto keyAt = body.find('"' + key + '"');
    if (keyAt == std::string::npos) return Member::Absent;
    const auto colon = body.find(':', keyAt);
    if (colon == std::string::npos) return Member::Malformed;
    // In {"version": "1.4.2", "size": 120} the version ends at the comma; size has no comma after
    // it and ends at the brace. The values are 1.4.2 and 120.
    auto end = body.find(',', colon + 1);
    if (end == std::string::npos) end = body.find('}', colon + 1);
    if (end == std::string::npos) return Member::Malformed;

    value.clear();
    // Dropping the quotes makes 120 and "120" read alike.
    for (auto at = colon + 1; at < end; ++at)
        if (!isAsciiSpace(body[at]) && body[at] != '"') value += body[at];
    return Member::Found;
}

bool hasUrlMember(const std::string& body)
{
    const auto keyAt = body.find("\"url\"");
    if (keyAt == std::string::npos) return false;
    const auto colon = body.find(':', keyAt);
    // Only the presence of the member counts; its address is not taken into the Manifest.
    return colon != std::string::npos && body.find('}', colon) != std::string::npos;
}

// The digest, lowercased: 64 hexadecimal characters.
bool readDigest(std::string& sha256)
{
    if (sha256.size() != SHA256_LENGTH || !std::all_of(sha256.begin(), sha256.end(), isHexDigit)) return false;
    // The signed statement is built from this lowercase form, so a signature has to be made over
    // lowercase digits even if the manifest writes them in capitals.
    std::transform(sha256.begin(), sha256.end(), sha256.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return true;
}

// Decimal digits, the first not 0, of a number that fits.
bool readSize(const std::string& text, std::uint64_t& size)
{
    if (text.empty() || text[0] == '0' || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    size = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic wraps without a sign. The maximum
        // is 18446744073709551615: after 1844674407370955161 a last digit 5 still passes, while 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (size > (max - digit) / 10) return false;
        size = size * 10 + digit;
    }
    return true;
}

} // namespace

bool readManifest(const std::string& body, Manifest& manifest, const std::vector<ReleaseKey>& keys,
                  const std::string& kind)
{
    std::string version;
    if (findMember(body, "version", version) != Member::Found || !hasUrlMember(body)) return false;
    // No slash gets through, which matters because downloadLauncher makes the version part of a
    // file name.
    if (version.empty() || version.size() > MAX_VERSION_LENGTH
        || !std::all_of(version.begin(), version.end(), isVersionCharacter))
        return false;

    std::string sha256;
    const Member digestMember = findMember(body, "sha256", sha256);
    if (digestMember == Member::Malformed || (digestMember == Member::Found && !readDigest(sha256))) return false;

    std::string sizeText;
    std::uint64_t size = 0;
    const Member sizeMember = findMember(body, "size", sizeText);
    if (sizeMember == Member::Malformed || (sizeMember == Member::Found && !readSize(sizeText, size))) return false;

    // With keys, digest and size are no longer optional. The statement takes the size as text;
    // readSize has refused leading zeros, so text and number cannot differ.
    if (!keys.empty()) {
        std::string signature;
        if (digestMember != Member::Found || sizeMember != Member::Found
            || findMember(body, "signature", signature) != Member::Found
            || !isSignedByAnyKey(releaseStatement(kind, version, sha256, sizeText), signature, keys))
            return false;
    }

    std::string java;
    std::optional<int> javaRelease;
    switch (findMember(body, "java", java)) {
    case Member::Malformed:
        return false;
    case Member::Found:
        // A requirement that cannot be read, such as v17, fails the whole manifest, while a
        // manifest without the member passes and carries no requirement.
        javaRelease = parseJavaRelease(java);
        if (!javaRelease) return false;
        break;
    case Member::Absent:
        break;
    }

    // A missing size stays empty instead of becoming 0, a value readSize never accepts.
    manifest = {version, sha256, sizeMember == Member::Found ? std::optional<std::uint64_t>(size) : std::nullopt,
                javaRelease};
    return true;
}

// Standard exceptions end as a Failure, so callers have one kind of error to handle. With
// RELEASE_KEYS empty, readManifest skips the signature, which is why the message for a rejected
// manifest has two forms.
Result<Manifest> fetchManifest(const std::string& url, const std::string& kind)
{
    try {
        Manifest manifest;
        if (readManifest(httpGet(url, updateServerOptions(), MAX_MANIFEST_LENGTH), manifest, RELEASE_KEYS, kind))
            return manifest;
        return Failure{RELEASE_KEYS.empty() ? "the manifest is not readable"
                                            : "the manifest is not readable, or not signed by a built-in release key",
                       ""};
    } catch (const HttpError& error) {
        return Failure{error.what(), error.cause()};
    } catch (const std::exception& error) {
        return Failure{error.what(), ""};
    }
}
