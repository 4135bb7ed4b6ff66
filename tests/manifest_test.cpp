#include "launcher/manifest.h"

#include "support/test_support.h"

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
        if (c.readable) EXPECT_EQ(manifest.java, c.java) << c.member;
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

TEST_F(FetchManifest, FailsWhenNothingListens)
{
    Manifest manifest{"untouched", ""};
    EXPECT_FALSE(fetchManifest(manifest, "https://localhost:1/launcher/latest.json"));
    EXPECT_EQ(manifest.version, "untouched");
}

} // namespace
