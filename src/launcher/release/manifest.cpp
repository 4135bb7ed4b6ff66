/*
 * Turns the text of a manifest into a Manifest and decides whether it may be acted on. One table
 * drives both directions: readManifest() runs each row's reader over the body, then
 * releaseStatement() writes the values back out as the text whose signature is checked.
 * fetchManifest() adds the download before and the serial record after. With no keys, reading
 * stops before signature, expiry and serial.
 */
#include "launcher/release/manifest.h"

#include "base/decimal.h"
#include "base/text.h"
#include "base/utc_time.h"
#include "launcher/java/java_requirement.h"
#include "launcher/release/serial_record.h"
#include "launcher/release/update_server.h"
#include "transfer/guarded.h"

#include <algorithm>

namespace {

constexpr std::size_t MAX_VERSION_LENGTH = 64;
constexpr std::size_t SHA256_LENGTH = 64;
constexpr int MAX_ROLLOUT = 100;

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isVersionCharacter(char c)
{
    return isDigit(c) || isLetter(c) || c == '.' || c == '+' || c == '-' || c == '_';
}

// Absent is tolerable for some members; Malformed refuses the manifest whichever member it is.
enum class Member { Absent, Found, Malformed };

// The value of the first member named key, without white space and quotes:
// from its colon to the first ',' after it or, when no ',' follows at all,
// to the first '}'.
Member findMember(const std::string& body, const std::string& key, std::string& value)
{
    const auto keyAt = body.find('"' + key + '"');
    if (keyAt == std::string::npos) return Member::Absent;
    const auto colon = body.find(':', keyAt);
    if (colon == std::string::npos) return Member::Malformed;
    // In {"version": "1.2", "size": 42} the version ends at the comma and gives 1.2; size has no
    // comma after it, so it ends at the brace and gives 42.
    auto end = body.find(',', colon + 1);
    if (end == std::string::npos) end = body.find('}', colon + 1);
    if (end == std::string::npos) return Member::Malformed;

    value.clear();
    for (auto at = colon + 1; at < end; ++at)
        if (!isAsciiSpace(body[at]) && body[at] != '"') value += body[at];
    return Member::Found;
}

bool hasUrlMember(const std::string& body)
{
    const auto keyAt = body.find("\"url\"");
    if (keyAt == std::string::npos) return false;
    const auto colon = body.find(':', keyAt);
    return colon != std::string::npos && body.find('}', colon) != std::string::npos;
}

// A positive number: decimal digits, the first not 0.
std::optional<std::uint64_t> parsePositive(const std::string& text)
{
    const auto number = parseDecimal(text);
    return number && *number > 0 ? number : std::nullopt;
}

// An absent number becomes empty text rather than 0, so the statement tells "not named" from a
// named zero.
template <class T>
std::string decimalOrEmpty(const std::optional<T>& number)
{
    return number ? std::to_string(*number) : std::string();
}

bool readVersion(const std::string& text, Manifest& manifest)
{
    // The empty test is needed because all_of() is true for an empty text. The character set
    // matters beyond this file: the version becomes part of the jar's address.
    if (text.empty() || text.size() > MAX_VERSION_LENGTH || !std::all_of(text.begin(), text.end(), isVersionCharacter))
        return false;
    manifest.version = text;
    return true;
}

// The digest, lowercased: 64 hexadecimal characters.
bool readDigest(const std::string& text, Manifest& manifest)
{
    if (text.size() != SHA256_LENGTH || !std::all_of(text.begin(), text.end(), isHexDigit)) return false;
    manifest.sha256 = text;
    // The lowercase form is what gets signed and what a computed digest is later compared with, so
    // 'B' is stored as 'b'.
    std::transform(text.begin(), text.end(), manifest.sha256.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return true;
}

bool readSize(const std::string& text, Manifest& manifest)
{
    // The member is assigned even when the text is bad; that is harmless because readManifest()
    // drops the whole manifest on false.
    manifest.size = parsePositive(text);
    return manifest.size.has_value();
}

bool readJava(const std::string& text, Manifest& manifest)
{
    manifest.java = parseJavaRelease(text);
    return manifest.java.has_value();
}

bool readSerial(const std::string& text, Manifest& manifest)
{
    manifest.serial = parsePositive(text);
    return manifest.serial.has_value();
}

bool readExpires(const std::string& text, Manifest& manifest)
{
    const auto expires = parsePositive(text);
    // Compared while still unsigned, so that the cast below cannot overflow.
    if (!expires || *expires > static_cast<std::uint64_t>(MAX_EXPIRES)) return false;
    manifest.expires = static_cast<std::int64_t>(*expires);
    return true;
}

bool readRollout(const std::string& text, Manifest& manifest)
{
    // Unlike the size or serial, 0 is accepted here: it offers the release to no install.
    const auto rollout = parseDecimal(text);
    if (!rollout || *rollout > static_cast<std::uint64_t>(MAX_ROLLOUT)) return false;
    manifest.rollout = static_cast<int>(*rollout);
    return true;
}

Failure refused(const std::vector<ReleaseKey>& keys)
{
    return {keys.empty() ? "the manifest is not readable"
                         : "the manifest is not readable, or not signed by a built-in release key",
            ""};
}

} // namespace

// The order and names of the rows are part of the signed text. Moving, renaming or adding a row
// changes every statement, and signatures made over the former text stop verifying.
const std::vector<ManifestMember> MANIFEST_MEMBERS = {
    {"version", true, readVersion, [](const Manifest& m) { return m.version; }},
    {"sha256", true, readDigest, [](const Manifest& m) { return m.sha256; }},
    {"size", true, readSize, [](const Manifest& m) { return decimalOrEmpty(m.size); }},
    {"java", false, readJava, [](const Manifest& m) { return decimalOrEmpty(m.java); }},
    {"serial", true, readSerial, [](const Manifest& m) { return decimalOrEmpty(m.serial); }},
    {"expires", true, readExpires, [](const Manifest& m) { return decimalOrEmpty(m.expires); }},
    {"rollout", false, readRollout, [](const Manifest& m) { return decimalOrEmpty(m.rollout); }},
};

ManifestKind bootstrapperManifest(const std::string& platform)
{
    // The release kind carries the platform, while the serial record's name is the same for each
    // platform.
    return {bootstrapperRelease(platform), "bootstrapper-manifest.serial"};
}

ManifestKind runtimeManifest(const std::string& platform)
{
    return {runtimeRelease(platform), "runtime-manifest.serial"};
}

std::string releaseStatement(const std::string& release, const Manifest& manifest)
{
    std::string statement = release + '\n';
    // An absent member still gets its line, such as "java=", so removing a signed member from the
    // body changes the statement and breaks the signature.
    for (const auto& member : MANIFEST_MEMBERS)
        statement += std::string(member.name) + '=' + member.statementValue(manifest) + '\n';
    return statement;
}

Result<Manifest> readManifest(const std::string& body, const std::string& release, std::int64_t now,
                              const std::vector<ReleaseKey>& keys)
{
    if (!hasUrlMember(body)) return refused(keys);
    Manifest manifest;
    for (const auto& member : MANIFEST_MEMBERS) {
        std::string text;
        switch (findMember(body, member.name, text)) {
        case Member::Malformed:
            return refused(keys);
        case Member::Found:
            if (!member.read(text, manifest)) return refused(keys);
            break;
        case Member::Absent:
            // Without keys only the version is required here; java and rollout may be missing
            // either way. The std::string makes this a comparison of text, not of pointers.
            if (member.name == std::string("version") || (member.requiredByKeys && !keys.empty())) return refused(keys);
            break;
        }
    }
    if (keys.empty()) return manifest;

    // The signature is read apart from the table, since it cannot be part of the statement it
    // signs.
    std::string signature;
    if (findMember(body, "signature", signature) != Member::Found
        || !isSignedByAnyKey(releaseStatement(release, manifest), signature, keys))
        return refused(keys);
    // Safe to dereference: with keys, the loop has refused a manifest without an expiry. The named
    // second itself counts as expired: an expiry of 1000 passes at 999 and fails at 1000. Coming
    // after the signature check, the message quotes only a signed time.
    if (*manifest.expires <= now)
        return Failure{"the manifest expired at " + isoUtcTime(*manifest.expires) + ", and this computer's clock reads "
                           + isoUtcTime(now),
                       ""};
    return manifest;
}

Result<Manifest> fetchManifest(const std::string& url, const ManifestKind& kind, const ManifestContext& context,
                               const std::vector<ReleaseKey>& keys)
{
    return guarded([&]() -> Result<Manifest> {
        auto manifest =
            readManifest(httpGet(url, updateServerOptions(), MAX_MANIFEST_LENGTH), kind.release, context.now, keys);
        // The serial is recorded only for a manifest that passed every other check; otherwise an
        // unsigned one with a huge serial could raise the record and shut out the genuine ones.
        // With 7 recorded, 6 fails, 7 changes nothing and 9 is written.
        if (!manifest || keys.empty()) return manifest;
        if (auto accepted = acceptSerial(context.installDir / kind.serialRecord, *manifest->serial); !accepted)
            return accepted.failure();
        return manifest;
    });
}
