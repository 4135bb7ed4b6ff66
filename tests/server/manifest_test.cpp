// The manifest as the program fetches it from the test server: every bad
// answer a failure, the body read up to its bound, the serial held.
#include "launcher/release/manifest.h"

#include "support/release_vectors.h"
#include "support/test_support.h"
#include "test_keys.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support;
using vectors::manifestOf;
using vectors::vectorMembers;
using vectors::withValue;

// A time before the test vectors' expiry.
constexpr std::int64_t NOW = 1800000000;

// The server outlives a single test, so it is reset on both sides of each one; installDir is new
// with every fixture object and starts empty.
class FetchManifest : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    Result<Manifest> fetch(const std::string& url = serverUrl("/launcher/latest.json"),
                           const std::vector<ReleaseKey>& keys = {})
    {
        // With no keys an unsigned manifest is accepted and no serial is recorded. Tests that pass
        // TEST_RELEASE_KEYS turn on both the signature and the serial record.
        return fetchManifest(url, LAUNCHER_MANIFEST, {NOW, installDir.path()}, keys);
    }

    TempDir installDir;
};

TEST_F(FetchManifest, ReadsTheServedManifest)
{
    serve("/launcher/latest.json", "{\n  \"version\": \"1.4.2\",\n  \"url\": \"https://x/latest.jar\"\n}\n");
    const auto manifest = fetch();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "1.4.2");
    EXPECT_TRUE(fileNames(installDir.path()).empty());
}

TEST_F(FetchManifest, FailsWithoutThrowingOnEveryBadAnswer)
{
    serve("/launcher/latest.json", R"({"version": "1.4.2", "url": "u"})");
    // A mode changes how the server answers, not what was stored, so the valid manifest served
    // above does for every case and no failure can come from its content.
    for (const char* mode : {"404", "500", "html", "empty", "cut", "drop"}) {
        setMode("/launcher/latest.json", mode);
        const auto manifest = fetch();
        ASSERT_FALSE(manifest) << mode;
        EXPECT_FALSE(describe(manifest.failure()).empty()) << mode;
    }
}

TEST_F(FetchManifest, ReadsUpToItsBoundAndNoMore)
{
    const std::string start = R"({"version": "1.4.2", "url": "u"})";
    // Spaces after the closing brace are still valid JSON, so the two bodies differ only in
    // length: the first is exactly MAX_MANIFEST_LENGTH bytes and is read, the second is one byte
    // longer and is refused.
    const std::string longest = start + std::string(MAX_MANIFEST_LENGTH - start.size(), ' ');
    for (const std::string& body : {longest, longest + " "}) {
        serve("/launcher/latest.json", body);
        EXPECT_EQ(fetch().operator bool(), body.size() == MAX_MANIFEST_LENGTH) << body.size();
    }
}

TEST_F(FetchManifest, StopsReadingABodyWithoutEnd)
{
    // The padding string is left open, so no part of the body, however long, is a complete
    // manifest.
    serve("/launcher/latest.json", R"({"version": "1.4.2", "url": "u", "padding": ")");
    setMode("/launcher/latest.json", "endless");
    EXPECT_FALSE(fetch());
    // Beyond the bound, only what the loopback connection's buffers held.
    EXPECT_LT(endlessBytesSent("/launcher/latest.json"), 16u << 20);
}

TEST_F(FetchManifest, FailsWhenNothingListens)
{
    EXPECT_FALSE(fetch("https://localhost:1/launcher/latest.json"));
}

TEST_F(FetchManifest, WithKeysHoldsTheSerialToTheHighestAcceptedBefore)
{
    serve("/launcher/latest.json", manifestOf(vectorMembers(), vectors::SIGNED_BY_A));
    const auto record = installDir.path() / LAUNCHER_MANIFEST.serialRecord;
    // The served manifest has serial 7 throughout. A recorded 6 is raised to 7, a recorded 7 lets
    // the same manifest be fetched again, and a recorded 8 refuses it and stays. A record that
    // holds no number counts as none: it blocks nothing and is overwritten.
    const struct {
        const char* what;
        std::optional<std::string> record; // before the fetch; none: no record
        bool accepted;
        std::string recordAfter;
    } cases[] = {
        {"no record", std::nullopt, true, "7\n"},         {"a lower serial recorded", "6\n", true, "7\n"},
        {"the same serial recorded", "7\n", true, "7\n"}, {"a higher serial recorded", "8\n", false, "8\n"},
        {"an unreadable record", "eight\n", true, "7\n"}, {"an empty record", "", true, "7\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(record);
        if (c.record) writeFile(record, *c.record);
        const auto manifest = fetch(serverUrl("/launcher/latest.json"), TEST_RELEASE_KEYS);
        EXPECT_EQ(manifest.operator bool(), c.accepted) << c.what;
        if (!manifest) {
            EXPECT_EQ(describe(manifest.failure()),
                      "the manifest's serial 7 is lower than 8, the highest accepted before")
                << c.what;
        }
        EXPECT_EQ(readFile(record), c.recordAfter) << c.what;
        // The record is the only file a fetch may leave in the directory; a temporary one left
        // from writing it would show here.
        EXPECT_EQ(fileNames(installDir.path()), std::vector<std::string>({LAUNCHER_MANIFEST.serialRecord})) << c.what;
    }
}

TEST_F(FetchManifest, WithKeysARefusedManifestLeavesTheRecord)
{
    const auto record = installDir.path() / LAUNCHER_MANIFEST.serialRecord;
    // Both bodies carry a serial above the recorded 5, namely 9 and 7, so the serial comparison
    // alone would let them pass. Were the record written before the manifest is verified, it would
    // read 9 or 7 afterwards.
    for (const std::string& body : {withValue("serial", "9"), manifestOf(vectorMembers(), vectors::SIGNED_BY_OTHER)}) {
        writeFile(record, "5\n");
        serve("/launcher/latest.json", body);
        EXPECT_FALSE(fetch(serverUrl("/launcher/latest.json"), TEST_RELEASE_KEYS)) << body;
        EXPECT_EQ(readFile(record), "5\n") << body;
    }
}

} // namespace
