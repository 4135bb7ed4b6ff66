#include "launcher/manifest.h"

#include "support/release_vectors.h"
#include "support/test_support.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using namespace test_support;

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
    for (const auto& c : cases) {
        Manifest manifest{"untouched", "untouched"};
        EXPECT_TRUE(readManifest(c.body, manifest)) << c.body;
        EXPECT_EQ(manifest.version, c.version) << c.body;
        EXPECT_EQ(manifest.sha256, "") << c.body;
    }
}

TEST(ReadManifest, RefusesMalformedOrUnsafeManifests)
{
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
        Manifest manifest{"untouched", "untouched"};
        EXPECT_FALSE(readManifest(body, manifest)) << body;
        EXPECT_EQ(manifest.version, "untouched") << body;
    }
}

const std::string DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ReadManifest, TakesAnOptionalDigestInLowercase)
{
    Manifest manifest;
    ASSERT_TRUE(readManifest("{\"version\": \"1.4.2\", \"url\": \"u\", \"sha256\": \"" + DIGEST + "\"}", manifest));
    EXPECT_EQ(manifest.sha256, DIGEST);

    std::string upper = DIGEST;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(readManifest("{\n \"sha256\": \"" + upper + "\",\n \"version\": \"1.4.2\",\n \"url\": \"u\"\n}", manifest));
    EXPECT_EQ(manifest.sha256, DIGEST);
}

TEST(ReadManifest, RefusesAMalformedDigest)
{
    for (const std::string& digest : {std::string(""), DIGEST.substr(1), DIGEST + "0", DIGEST.substr(1) + "g",
                                     DIGEST.substr(2) + "/x"}) {
        Manifest manifest{"untouched", "untouched"};
        EXPECT_FALSE(readManifest("{\"version\": \"1.4.2\", \"url\": \"u\", \"sha256\": \"" + digest + "\"}", manifest)) << digest;
        EXPECT_EQ(manifest.version, "untouched");
    }
    Manifest manifest;
    EXPECT_FALSE(readManifest(R"({"version": "1.4.2", "url": "u", "sha256" )", manifest));
}

TEST(ReadManifest, TakesTheJavaReleaseTheJarNeeds)
{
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
        Manifest manifest;
        EXPECT_EQ(readManifest("{\"version\": \"1.4.2\", \"url\": \"u\"" + c.member + "}", manifest), c.readable)
            << c.member;
        if (c.readable) {
            EXPECT_EQ(manifest.java, c.java) << c.member;
        }
    }
}

TEST(ReadManifest, TakesAnOptionalSize)
{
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
        Manifest manifest;
        ASSERT_TRUE(readManifest(std::string(R"({"version": "1.4.2", "url": "u")") + c.member + "}", manifest))
            << c.member;
        EXPECT_EQ(manifest.size, c.size) << c.member;
    }
}

TEST(ReadManifest, RefusesASizeThatIsNotAPlainNumber)
{
    for (const char* size : {"0", "070123", "-1", "+1", "1.5", "1e3", "\"\"", "0x10", "12a", "null",
                             "18446744073709551616", "99999999999999999999"}) {
        Manifest manifest{"untouched", "untouched"};
        EXPECT_FALSE(readManifest(std::string(R"({"version": "1.4.2", "url": "u", "size": )") + size + "}", manifest))
            << size;
        EXPECT_EQ(manifest.version, "untouched") << size;
    }
    Manifest manifest;
    EXPECT_FALSE(readManifest(R"({"version": "1.4.2", "url": "u"} "size" )", manifest));
}

// A manifest of the test vectors' release; an empty value leaves its member out.
std::string releaseManifest(const std::string& signature, const std::string& version = vectors::VERSION,
                            const std::string& sha256 = vectors::SHA256, const std::string& size = vectors::SIZE)
{
    std::string body = "{\n  \"version\": \"" + version + "\",\n  \"url\": \"https://x/latest.jar\"";
    if (!sha256.empty()) body += ",\n  \"sha256\": \"" + sha256 + "\"";
    if (!size.empty()) body += ",\n  \"size\": " + size;
    if (!signature.empty()) body += ",\n  \"signature\": \"" + signature + "\"";
    return body + "\n}\n";
}

std::string upperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ReadManifest, WithKeysReadsAManifestSignedByAnyOfThem)
{
    for (const std::string& body : {releaseManifest(vectors::SIGNED_BY_A), releaseManifest(vectors::SIGNED_BY_B),
                                    releaseManifest(vectors::SIGNED_BY_A, vectors::VERSION, upperCase(vectors::SHA256))}) {
        Manifest manifest;
        ASSERT_TRUE(readManifest(body, manifest, TEST_RELEASE_KEYS)) << body;
        EXPECT_EQ(manifest.version, vectors::VERSION);
        EXPECT_EQ(manifest.sha256, vectors::SHA256);
        EXPECT_EQ(manifest.size, 70123u);
    }
}

TEST(ReadManifest, WithKeysRefusesWhatTheSignatureDoesNotCover)
{
    const std::string& good = vectors::SIGNED_BY_A;
    std::string changedSignature = good;
    changedSignature[20] = changedSignature[20] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"another version", releaseManifest(good, "1.4.3")},
        {"another digest", releaseManifest(good, vectors::VERSION, "0" + vectors::SHA256.substr(1))},
        {"another size", releaseManifest(good, vectors::VERSION, vectors::SHA256, "70124")},
        {"a changed signature", releaseManifest(changedSignature)},
        {"a signature by another key", releaseManifest(vectors::SIGNED_BY_OTHER)},
        {"garbled base64", releaseManifest("!" + good.substr(1))},
        {"short base64", releaseManifest(good.substr(0, good.size() - 4))},
        {"no signature", releaseManifest("")},
        {"no digest", releaseManifest(good, vectors::VERSION, "")},
        {"no size", releaseManifest(good, vectors::VERSION, vectors::SHA256, "")},
    };
    for (const auto& c : cases) {
        Manifest manifest{"untouched", "untouched"};
        EXPECT_FALSE(readManifest(c.body, manifest, TEST_RELEASE_KEYS)) << c.what;
        EXPECT_EQ(manifest.version, "untouched") << c.what;
    }
}

TEST(ReadManifest, WithKeysTakesOnlyASignatureOfItsKindOfRelease)
{
    const std::string windowsKind = bootstrapperRelease("windows");
    const std::string linuxKind = bootstrapperRelease("linux");
    const struct {
        std::string signature;
        std::string kind;
    } signatures[] = {
        {vectors::SIGNED_BY_A, LAUNCHER_RELEASE},
        {vectors::WINDOWS_PROGRAM_SIGNED_BY_A, windowsKind},
        {vectors::LINUX_PROGRAM_SIGNED_BY_A, linuxKind},
    };
    for (const auto& s : signatures)
        for (const std::string& kind : {LAUNCHER_RELEASE, windowsKind, linuxKind}) {
            Manifest manifest;
            EXPECT_EQ(readManifest(releaseManifest(s.signature), manifest, TEST_RELEASE_KEYS, kind), kind == s.kind)
                << s.kind << " signature read as " << kind;
        }
}

TEST(ReadManifest, WithoutKeysIgnoresTheSignature)
{
    for (const std::string& signature : {std::string("not base64 at all"), vectors::SIGNED_BY_OTHER}) {
        Manifest manifest;
        ASSERT_TRUE(readManifest(releaseManifest(signature, "1.4.3"), manifest, {})) << signature;
        EXPECT_EQ(manifest.version, "1.4.3");
        EXPECT_EQ(manifest.size, 70123u);
    }
}

class FetchManifest : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }
};

TEST_F(FetchManifest, ReadsTheServedManifest)
{
    serve("/launcher/latest.json", "{\n  \"version\": \"1.4.2\",\n  \"url\": \"https://x/latest.jar\"\n}\n");
    Manifest manifest;
    ASSERT_TRUE(fetchManifest(manifest));
    EXPECT_EQ(manifest.version, "1.4.2");
}

TEST_F(FetchManifest, FailsWithoutThrowingOnEveryBadAnswer)
{
    serve("/launcher/latest.json", R"({"version": "1.4.2", "url": "u"})");
    for (const char* mode : {"404", "500", "html", "empty", "cut", "drop"}) {
        setMode("/launcher/latest.json", mode);
        Manifest manifest{"untouched", ""};
        EXPECT_FALSE(fetchManifest(manifest)) << mode;
        EXPECT_EQ(manifest.version, "untouched") << mode;
    }
}

TEST_F(FetchManifest, ReadsUpToItsBoundAndNoMore)
{
    const std::string start = R"({"version": "1.4.2", "url": "u"})";
    const std::string longest = start + std::string(MAX_MANIFEST_LENGTH - start.size(), ' ');
    for (const std::string& body : {longest, longest + " "}) {
        serve("/launcher/latest.json", body);
        Manifest manifest{"untouched", ""};
        EXPECT_EQ(fetchManifest(manifest), body.size() == MAX_MANIFEST_LENGTH) << body.size();
    }
}

TEST_F(FetchManifest, StopsReadingABodyWithoutEnd)
{
    serve("/launcher/latest.json", R"({"version": "1.4.2", "url": "u", "padding": ")");
    setMode("/launcher/latest.json", "endless");
    Manifest manifest{"untouched", ""};
    EXPECT_FALSE(fetchManifest(manifest));
    EXPECT_EQ(manifest.version, "untouched");
    // Beyond the bound, only what the loopback connection's buffers held.
    EXPECT_LT(endlessBytesSent("/launcher/latest.json"), 16u << 20);
}

TEST_F(FetchManifest, FailsWhenNothingListens)
{
    Manifest manifest{"untouched", ""};
    EXPECT_FALSE(fetchManifest(manifest, "https://localhost:1/launcher/latest.json"));
    EXPECT_EQ(manifest.version, "untouched");
}

} // namespace
