/*
 * Checks how readManifest turns a manifest's text into a Manifest, first without release keys and
 * then with them. Without keys, the tests cover only the form of the members, and read() reduces
 * the outcome to a manifest or nothing. With keys, readSigned() also brings in the signature, the
 * kind of release and the expiry, and keeps the failure so that its message can be compared. The
 * signature covers a statement that releaseStatement builds from the values read, so the tests
 * start from signed vectors and change one thing at a time. The time is passed in as seconds since
 * 1970, so no result depends on the computer's clock.
 */
#include "launcher/release/manifest.h"

#include "base/utc_time.h"
#include "support/release_vectors.h"
#include "support/test_support.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

namespace {

using namespace test_support;
using vectors::manifestOf;
using vectors::Members;
using vectors::quoted;
using vectors::vectorMembers;
using vectors::withValue;

// A time before the test vectors' expiry.
constexpr std::int64_t NOW = 1800000000;

// Reads without keys; the manifest, or nothing.
std::optional<Manifest> read(const std::string& body)
{
    // The empty list of keys turns off the checks of signature and expiry, leaving only the form
    // of the text to decide.
    auto manifest = readManifest(body, LAUNCHER_RELEASE, NOW, {});
    if (!manifest) return std::nullopt;
    return *manifest;
}

TEST(ReadManifest, AcceptsManifestsAndCleansTheVersion)
{
    const struct {
        const char* body;
        const char* version;
    } cases[] = {
        {R"({"version": "1.4.2", "url": "https://x/launcher.jar"})", "1.4.2"},
        {R"({"url": "https://x/launcher.jar", "version": "1.4.2"})", "1.4.2"},
        {"{\n  \"url\": \"https://x/a.jar\",\n  \"version\": \"1.4.2\"\n}\n", "1.4.2"},
        {"{\r\n\t\"version\":\t\"1.4.2\"\r\n,\"url\":\"u\"}", "1.4.2"},
        {R"({"version":1.4,"url":"u"})", "1.4"},
        {R"({"version": "2.0.0-rc_1+build.5", "url": "u"})", "2.0.0-rc_1+build.5"},
        // The first occurrence of a key counts, wherever it stands.
        {R"({"old": {"version": "9.9.9", "x": 1}, "version": "1.0.0", "url": "u"})", "9.9.9"},
        {R"({"version": "1. 4. 2", "url": "u"})", "1.4.2"},
    };
    // Members may come in either order, with any of the usual white space, and a bare number
    // serves as a version. Spaces within a version are dropped, so "1. 4. 2" reads as "1.4.2".
    for (const auto& c : cases) {
        const auto manifest = read(c.body);
        ASSERT_TRUE(manifest) << c.body;
        EXPECT_EQ(manifest->version, c.version) << c.body;
        // A missing digest is no failure without keys; it reads as empty text.
        EXPECT_EQ(manifest->sha256, "") << c.body;
    }
}

TEST(ReadManifest, RefusesMalformedOrUnsafeManifests)
{
    // The last version consists only of digits and dots, so it is its length or number of parts
    // that gets it refused, not a character.
    const char* bodies[] = {
        "",
        "<html><body>Not found</body></html>",
        R"({"version": "1.4.2"})",
        R"({"Version": "1.4.2", "url": "u"})",
        R"({"version" "1.4.2", "url" "u"})",
        R"({"version": "1.4.2", "url" "u"})",
        R"({"url": "u", "version": "1.4.2")",
        R"({"version": "", "url": "u"})",
        R"({"version": "../../evil", "url": "u"})",
        R"({"version": "1.4.2\\x", "url": "u"})",
        R"({"version": "1.4.2;rm", "url": "u"})",
        R"({"version": "1.4.2}", "url": "u"})",
        // A nested object: the value runs past its closing brace.
        R"({"meta": {"version": "1.4.2"}, "url": "u"})",
        R"({"version": "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25", "url": "u"})",
    };
    for (const char* body : bodies) {
        const auto manifest = readManifest(body, LAUNCHER_RELEASE, NOW, {});
        ASSERT_FALSE(manifest) << body;
        EXPECT_EQ(describe(manifest.failure()), "the manifest is not readable") << body;
    }
}

// Sixty-four hex digits, the length of a SHA-256 digest in hex; the malformed cases below are cut
// from it.
const std::string DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ReadManifest, TakesAnOptionalDigestInLowercase)
{
    auto manifest = read("{\"version\": \"1.4.2\", \"url\": \"u\", \"sha256\": \"" + DIGEST + "\"}");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->sha256, DIGEST);

    // The digest is accepted in capitals but kept in lowercase, so later comparisons need not care
    // about case. The cast to unsigned char is needed because toupper is undefined for negative
    // char values.
    std::string upper = DIGEST;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    manifest = read("{\n \"sha256\": \"" + upper + "\",\n \"version\": \"1.4.2\",\n \"url\": \"u\"\n}");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->sha256, DIGEST);
}

TEST(ReadManifest, RefusesAMalformedDigest)
{
    // In order: present but empty, 63 digits, 65 digits, and two of the right length that contain
    // a character which is no hex digit.
    for (const std::string& digest :
         {std::string(""), DIGEST.substr(1), DIGEST + "0", DIGEST.substr(1) + "g", DIGEST.substr(2) + "/x"}) {
        EXPECT_FALSE(read("{\"version\": \"1.4.2\", \"url\": \"u\", \"sha256\": \"" + digest + "\"}")) << digest;
    }
    // A digest that is named but has no value is refused, not taken for an absent one.
    EXPECT_FALSE(read(R"({"version": "1.4.2", "url": "u", "sha256" )"));
}

TEST(ReadManifest, TakesTheJavaReleaseTheJarNeeds)
{
    // A malformed java member makes the whole manifest unreadable. It must not pass as absent,
    // since an absent one is accepted and leaves java empty.
    const struct {
        std::string member;
        bool readable;
        std::optional<int> java;
    } cases[] = {
        {"", true, std::nullopt},
        {", \"java\": 21", true, 21},
        {", \"java\": \"17\"", true, 17},
        {",\n  \"java\" : 8\n", true, 8},
        {", \"java\": 021", false, std::nullopt},
        {", \"java\": \"\"", false, std::nullopt},
        {", \"java\": 21.0", false, std::nullopt},
        {", \"java\": -21", false, std::nullopt},
        {", \"java\": \"twenty\"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto manifest = read("{\"version\": \"1.4.2\", \"url\": \"u\"" + c.member + "}");
        EXPECT_EQ(manifest.has_value(), c.readable) << c.member;
        if (manifest) {
            EXPECT_EQ(manifest->java, c.java) << c.member;
        }
    }
}

TEST(ReadManifest, TakesAnOptionalSize)
{
    // A quoted number counts like a bare one, and the largest 64-bit value still fits.
    const struct {
        const char* member;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"", std::nullopt},
        {R"(, "size": 70123)", 70123},
        {R"(, "size": "70123")", 70123},
        {R"(, "size" : 1 )", 1},
        {R"(, "size": 18446744073709551615)", UINT64_MAX},
    };
    for (const auto& c : cases) {
        const auto manifest = read(std::string(R"({"version": "1.4.2", "url": "u")") + c.member + "}");
        ASSERT_TRUE(manifest) << c.member;
        EXPECT_EQ(manifest->size, c.size) << c.member;
    }
}

TEST(ReadManifest, RefusesASizeThatIsNotAPlainNumber)
{
    // 18446744073709551616 is one more than 64 bits can hold, and must be refused rather than wrap
    // round to 0.
    for (const char* size : {"0", "070123", "-1", "+1", "1.5", "1e3", "\"\"", "0x10", "12a", "null",
                             "18446744073709551616", "99999999999999999999"}) {
        EXPECT_FALSE(read(std::string(R"({"version": "1.4.2", "url": "u", "size": )") + size + "}")) << size;
    }
    // The word "size" without a value spoils the manifest even after the closing brace.
    EXPECT_FALSE(read(R"({"version": "1.4.2", "url": "u"} "size" )"));
}

TEST(ReadManifest, TakesSerialExpiryAndRolloutAsPlainNumbers)
{
    // Zero is refused for serial and expires but is a valid rollout, which runs from 0 to 100. The
    // highest expiry accepted, 253402300799, is the last second of the year 9999.
    const struct {
        std::string member;
        bool readable;
    } cases[] = {
        {R"("serial": 1)", true},
        {R"("serial": "18446744073709551615")", true},
        {R"("serial": 0)", false},
        {R"("serial": 07)", false},
        {R"("serial": -7)", false},
        {R"("serial": 18446744073709551616)", false},
        {R"("expires": 1900000000)", true},
        {R"("expires": 253402300799)", true},
        {R"("expires": 253402300800)", false},
        {R"("expires": 0)", false},
        {R"("expires": "2030-03-17T17:46:40Z")", false},
        {R"("rollout": 0)", true},
        {R"("rollout": 100)", true},
        {R"("rollout": 101)", false},
        {R"("rollout": 050)", false},
        {R"("rollout": 12.5)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(R"({"version": "1.4.2", "url": "u", )" + c.member + "}").has_value(), c.readable) << c.member;

    // A rollout of 0 must come back as the value 0, distinct from a manifest that names no
    // rollout.
    const auto manifest = read(R"({"version": "1.4.2", "url": "u", "serial": 7, "expires": 1900000000, "rollout": 0})");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->serial, 7u);
    EXPECT_EQ(manifest->expires, 1900000000);
    EXPECT_EQ(manifest->rollout, 0);
}

std::string upperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Returns the whole Result, unlike read(), because the tests compare the failure's message.
// Release and time can be replaced to test a wrong kind or a late clock.
Result<Manifest> readSigned(const std::string& body, const std::string& release = LAUNCHER_RELEASE,
                            std::int64_t now = NOW)
{
    return readManifest(body, release, now, TEST_RELEASE_KEYS);
}

// One message covers both causes, so a test that expects it cannot tell which check refused the
// manifest.
const std::string NOT_SIGNED = "the manifest is not readable, or not signed by a built-in release key";

TEST(ReadManifest, WithKeysReadsAManifestSignedByAnyOfThem)
{
    // The last four bodies are spelled differently from what was signed, yet still verify: the
    // signature covers the cleaned values, not the manifest's text. A digest in capitals and a
    // quoted serial give the same statement as the plain forms.
    for (const std::string& body :
         {manifestOf(vectorMembers(), vectors::SIGNED_BY_A), manifestOf(vectorMembers(), vectors::SIGNED_BY_B),
          withValue("sha256", quoted(upperCase(vectors::SHA256))), withValue("version", quoted("1. 4. 2")),
          withValue("java", quoted(vectors::JAVA)), withValue("serial", quoted(vectors::SERIAL))}) {
        const auto manifest = readSigned(body);
        ASSERT_TRUE(manifest) << body << describe(manifest.failure());
        EXPECT_EQ(manifest->version, vectors::VERSION);
        EXPECT_EQ(manifest->sha256, vectors::SHA256);
        EXPECT_EQ(manifest->size, 70123u);
        EXPECT_EQ(manifest->java, 21);
        EXPECT_EQ(manifest->serial, 7u);
        EXPECT_EQ(manifest->expires, 1900000000);
        EXPECT_EQ(manifest->rollout, 50);
        // The statement is built from exactly the values read, and used.
        EXPECT_EQ(releaseStatement(LAUNCHER_RELEASE, *manifest), vectors::STATEMENT);
    }
}

TEST(ReleaseStatement, HasALinePerMemberOfTheTableInItsOrder)
{
    std::string expected = "kind\n";
    // The expected text comes from the table, so the first check follows any change to it; the
    // literal below then pins the names and their order, which signatures depend on.
    for (const auto& member : MANIFEST_MEMBERS) expected += std::string(member.name) + "=\n";
    EXPECT_EQ(releaseStatement("kind", Manifest{}), expected);
    EXPECT_EQ(expected, "kind\nversion=\nsha256=\nsize=\njava=\nserial=\nexpires=\nrollout=\n");

    // An absent java or rollout keeps its line with nothing after the "=". Adding one to a signed
    // manifest therefore changes the statement and breaks the signature.
    const Manifest bare{vectors::VERSION, vectors::SHA256, 70123, std::nullopt, 7, 1900000000, std::nullopt};
    EXPECT_EQ(releaseStatement(LAUNCHER_RELEASE, bare),
              "kelvra-launcher-release-2\nversion=1.4.2\nsha256=" + vectors::SHA256
                  + "\nsize=70123\njava=\nserial=7\nexpires=1900000000\nrollout=\n");
}

TEST(ReadManifest, WithKeysRefusesEachMemberChangedAfterSigning)
{
    // Another acceptable value of each member the table reads: a member read
    // without a case here fails the test.
    const Members changed = {
        {"version", quoted("1.4.3")},
        {"sha256", quoted("0" + vectors::SHA256.substr(1))},
        {"size", "70124"},
        {"java", "22"},
        {"serial", "8"},
        {"expires", "1900000001"},
        {"rollout", "51"},
    };
    // Fails as soon as the table gains a member without a changed value here, so no new member
    // goes untested against the signature.
    ASSERT_EQ(changed.size(), MANIFEST_MEMBERS.size());
    for (const auto& member : MANIFEST_MEMBERS) {
        ASSERT_EQ(changed.count(member.name), 1u) << member.name << " is read but has no case here";
        const std::string body = withValue(member.name, changed.at(member.name));
        // Read without keys first: this shows that the new value is well formed, so the refusal
        // below comes from the signature and not from the form.
        ASSERT_TRUE(read(body)) << member.name << ": the changed value must be readable";
        const auto manifest = readSigned(body);
        ASSERT_FALSE(manifest) << member.name;
        EXPECT_EQ(describe(manifest.failure()), NOT_SIGNED) << member.name;
    }
    // The members that may be absent, left out after signing.
    for (const auto& member : MANIFEST_MEMBERS) {
        // Leaving out rollout, for example, turns its signed line into "rollout=", which no longer
        // matches the signature.
        if (!member.requiredByKeys) {
            EXPECT_FALSE(readSigned(withValue(member.name, ""))) << member.name;
        }
    }
}

TEST(ReadManifest, WithKeysRefusesWhatTheSignatureDoesNotCover)
{
    const std::string& good = vectors::SIGNED_BY_A;
    std::string changedSignature = good;
    // Swaps one base64 letter for another, so the signature still decodes to the same length and
    // only its content is wrong.
    changedSignature[20] = changedSignature[20] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"a changed signature", manifestOf(vectorMembers(), changedSignature)},
        {"a signature by another key", manifestOf(vectorMembers(), vectors::SIGNED_BY_OTHER)},
        {"garbled base64", manifestOf(vectorMembers(), "!" + good.substr(1))},
        {"short base64", manifestOf(vectorMembers(), good.substr(0, good.size() - 4))},
        {"no signature", manifestOf(vectorMembers(), "")},
        {"no digest", withValue("sha256", "")},
        {"no size", withValue("size", "")},
        {"no serial", withValue("serial", "")},
        {"no expiry", withValue("expires", "")},
        // Signed as they stand: refused for what they lack.
        {"no serial, signed so", withValue("serial", "", vectors::NO_SERIAL_SIGNED_BY_A)},
        {"no expiry, signed so", withValue("expires", "", vectors::NO_EXPIRES_SIGNED_BY_A)},
        {"no url", withValue("url", "")},
        {"the old form of statement, signed", manifestOf({{"version", quoted(vectors::VERSION)},
                                                          {"sha256", quoted(vectors::SHA256)},
                                                          {"size", vectors::SIZE},
                                                          {"url", quoted("u")}},
                                                         vectors::OLD_FORM_SIGNED_BY_A)},
        {"every member, with the old form's signature", manifestOf(vectorMembers(), vectors::OLD_FORM_SIGNED_BY_A)},
    };
    // The url is not part of the signed statement, yet a manifest without one is refused. Cutting
    // four characters off the base64 text takes away one whole group, so what remains is well
    // formed but too short.
    for (const auto& c : cases) {
        const auto manifest = readSigned(c.body);
        ASSERT_FALSE(manifest) << c.what;
        EXPECT_EQ(describe(manifest.failure()), NOT_SIGNED) << c.what;
    }
}

TEST(ReadManifest, WithKeysRefusesAManifestWhoseTimeHasPassed)
{
    const std::string body = manifestOf(vectorMembers(), vectors::SIGNED_BY_A);
    // The expiry is the first second at which the manifest is refused: 1899999999 still passes,
    // 1900000000 does not.
    EXPECT_TRUE(readSigned(body, LAUNCHER_RELEASE, 1900000000 - 1));
    for (const std::int64_t now : {std::int64_t(1900000000), std::int64_t(1900000001)}) {
        const auto manifest = readSigned(body, LAUNCHER_RELEASE, now);
        ASSERT_FALSE(manifest) << now;
        // An expired manifest has its own message, naming both times, so it can be told from one
        // that is badly signed.
        EXPECT_EQ(describe(manifest.failure()),
                  "the manifest expired at 2030-03-17T17:46:40Z, and this computer's clock reads " + isoUtcTime(now))
            << now;
    }
    // A clock years off shows as the cause.
    const auto manifest = readSigned(body, LAUNCHER_RELEASE, 2524608000);
    ASSERT_FALSE(manifest);
    EXPECT_EQ(describe(manifest.failure()),
              "the manifest expired at 2030-03-17T17:46:40Z, and this computer's clock reads 2050-01-01T00:00:00Z");
}

TEST(ReadManifest, WithKeysTakesOnlyASignatureOfItsKindOfRelease)
{
    const std::string windowsKind = bootstrapperRelease("windows");
    const std::string linuxKind = bootstrapperRelease("linux");
    const struct {
        std::string signature;
        std::string kind;
    } signatures[] = {
        {vectors::BARE_SIGNED_BY_A, LAUNCHER_RELEASE},
        {vectors::PREVIOUS_SIGNED_BY_A, PREVIOUS_RELEASE},
        {vectors::WINDOWS_PROGRAM_SIGNED_BY_A, windowsKind},
        {vectors::LINUX_PROGRAM_SIGNED_BY_A, linuxKind},
    };
    // These signatures were made without java and rollout, so both must go or no statement would
    // match.
    Members bare = vectorMembers();
    bare.erase("java");
    bare.erase("rollout");
    // Tries all sixteen pairs of signature and kind; only the four where both agree may pass. The
    // kind is the first line of the statement, so the same members under another kind make a
    // different text.
    for (const auto& s : signatures)
        for (const std::string& kind : {LAUNCHER_RELEASE, PREVIOUS_RELEASE, windowsKind, linuxKind}) {
            const auto manifest = readSigned(manifestOf(bare, s.signature), kind);
            EXPECT_EQ(manifest.operator bool(), kind == s.kind) << s.kind << " signature read as " << kind;
            if (manifest) {
                EXPECT_EQ(manifest->java, std::nullopt);
            }
        }
    // The ready-made manifest descriptions must carry the kinds tested above, and their serial
    // records must differ from one another.
    EXPECT_EQ(bootstrapperManifest("windows").release, windowsKind);
    EXPECT_NE(bootstrapperManifest("linux").serialRecord, LAUNCHER_MANIFEST.serialRecord);
    EXPECT_EQ(PREVIOUS_MANIFEST.release, PREVIOUS_RELEASE);
    for (const auto& other : {LAUNCHER_MANIFEST, bootstrapperManifest("linux")})
        EXPECT_NE(PREVIOUS_MANIFEST.serialRecord, other.serialRecord);
}

TEST(ReadManifest, WithoutKeysIgnoresTheSignatureAndTheExpiry)
{
    for (const std::string& signature : {std::string("not base64 at all"), vectors::SIGNED_BY_OTHER}) {
        // The version was changed, the signature is useless and the time lies past the expiry of
        // 1900000000; without keys none of this matters, and the members are still read.
        const auto manifest =
            readManifest(withValue("version", quoted("1.4.3"), signature), LAUNCHER_RELEASE, 2524608000, {});
        ASSERT_TRUE(manifest) << signature;
        EXPECT_EQ(manifest->version, "1.4.3");
        EXPECT_EQ(manifest->size, 70123u);
    }
}

} // namespace
