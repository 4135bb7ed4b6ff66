#include "launcher/manifest.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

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
        {R"({"notes": "\"version\": 9.9.9,", "version": "1.0.0", "url": "u"})", "9.9.9"},
        {R"({"version": "1. 4. 2", "url": "u"})", "1.4.2"},
    };
    for (const auto& c : cases) {
        std::string version = "untouched";
        EXPECT_TRUE(readManifest(c.body, version)) << c.body;
        EXPECT_EQ(version, c.version) << c.body;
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
        R"({"url" "u", "version": "1.4.2"})",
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
        std::string version = "untouched";
        EXPECT_FALSE(readManifest(body, version)) << body;
        EXPECT_EQ(version, "untouched") << body;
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
    std::string version;
    ASSERT_TRUE(fetchManifest(version));
    EXPECT_EQ(version, "1.4.2");
}

TEST_F(FetchManifest, FailsWithoutThrowingOnEveryBadAnswer)
{
    serve("/launcher/latest.json", R"({"version": "1.4.2", "url": "u"})");
    for (const char* mode : {"404", "500", "html", "empty", "cut", "drop"}) {
        setMode("/launcher/latest.json", mode);
        std::string version = "untouched";
        EXPECT_FALSE(fetchManifest(version)) << mode;
        EXPECT_EQ(version, "untouched") << mode;
    }
}

TEST_F(FetchManifest, FailsWhenNothingListens)
{
    std::string version = "untouched";
    EXPECT_FALSE(fetchManifest(version, "https://localhost:1/launcher/latest.json"));
    EXPECT_EQ(version, "untouched");
}

} // namespace
