// The serial, the expiry and the rollout the publishing tools write: each
// manifest gets the published serial + 1 and an expiry days ahead, --refresh
// re-signs the published manifest changing only those two (and the rollout
// it is given) and the signature, and what they refuse leaves the web root
// as it was.
#include "base/utc_time.h"
#include "e2e/bootstrapper.h"
#include "e2e/publish_tool.h"
#include "launcher/release/release_signature.h"
#include "test_keys.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Puts both publishing tools through the same checks. The fixture describes each tool as a Tool,
// run builds its command line from that, and the tests read the manifest back from the web root to
// check its members, expiry and signature. The two tools share one web root, so the tests that
// loop over them remove it before each tool's turn. Within a turn the runs build on each other: a
// refresh needs a release published before it, and the next serial follows from the published one.
constexpr std::int64_t DAY = 86400;

// The members of a manifest that differ between two, by name.
std::vector<std::string> changedMembers(const std::string& before, const std::string& after)
{
    std::vector<std::string> changed;
    // The result follows the order of this list, so expected lists must be written in the same
    // order. A member that appears or disappears counts as changed, since an absent one reads as
    // an empty string.
    for (const char* name : {"version", "url", "sha256", "size", "java", "serial", "expires", "rollout", "signature"})
        if (member(before, name) != member(after, name)) changed.push_back(name);
    return changed;
}

// Holds a jar and a web root in a temporary folder, and the helpers that run a tool and check what
// it published.
class PublishFreshness : public ::testing::Test {
protected:
    // The tool's arguments, and the release's kind and manifest file, for
    // the launcher or this platform's bootstrapper.
    struct Tool {
        std::string name;
        std::vector<std::string> before;  // the options every run takes
        std::vector<std::string> release; // the file, version and web root
        std::string kind;
        std::string manifest;
    };

    // Lists the launcher's tool first, which the last test relies on when it takes the front. The
    // platform follows from the test program's file extension: ".exe" means windows, anything else
    // linux.
    std::vector<Tool> tools() const
    {
        const std::string platform = nextSignedProgram().extension() == ".exe" ? "windows" : "linux";
        return {
            {"publish-launcher",
             {"--sign-key", testKey("release-a.pem").string()},
             {jar.string(), "1.2.3", webRoot.string()},
             LAUNCHER_RELEASE,
             "launcher/latest.json"},
            {"publish-bootstrapper",
             {"--platform", platform, "--sign-key", testKey("release-a.pem").string()},
             {nextSignedProgram().string(), "1.0.1", webRoot.string()},
             bootstrapperRelease(platform),
             "launcher/bootstrapper-" + platform + ".json"},
        };
    }

    // Puts the tool's fixed options first, then those of this run, then the file, version and web
    // root. With release false these last three are left out, as a refresh names its web root in
    // the option itself.
    ProgramResult run(const Tool& tool, const std::vector<std::string>& options, bool release = true) const
    {
        std::vector<std::string> arguments = tool.before;
        arguments.insert(arguments.end(), options.begin(), options.end());
        if (release) arguments.insert(arguments.end(), tool.release.begin(), tool.release.end());
        return runPublishingTool(tool.name, arguments);
    }

    std::string manifest(const Tool& tool) const { return readFile(webRoot / tool.manifest); }

    // The manifest expires days from a time between before and now.
    void expectExpiry(const std::string& manifest, std::int64_t before, std::int64_t days) const
    {
        // The tool reads the clock somewhere between before and now, so a range is checked and not
        // one value. For 7 days the expiry must lie from before + 604800 to now + 604800 seconds.
        // A manifest without an expiry makes stoll throw, which fails the test.
        const std::int64_t expires = std::stoll(member(manifest, "expires"));
        EXPECT_GE(expires, before + days * DAY) << manifest;
        EXPECT_LE(expires, readClock() + days * DAY) << manifest;
    }

    // Accepts a signature by any of the test release keys, over the statement built for this
    // tool's kind of release.
    void expectSigned(const Tool& tool, const std::string& manifest) const
    {
        EXPECT_TRUE(
            isSignedByAnyKey(statementOf(manifest, tool.kind), member(manifest, "signature"), TEST_RELEASE_KEYS))
            << manifest;
    }

    TempDir temp;
    // The initializer writes the file under temp, so temp must stay declared above it: members are
    // initialized in the order of their declaration.
    const fs::path jar = [this] {
        const fs::path file = temp.path() / "launcher.jar";
        writeFile(file, makeJar(3000));
        return file;
    }();
    // Just a path: the folder is not created here, and the refusal test relies on that to see that
    // a failed refresh creates nothing.
    const fs::path webRoot = temp.path() / "www";
};

TEST_F(PublishFreshness, EachManifestGetsTheNextSerialAndAnExpiry)
{
    for (const Tool& tool : tools()) {
        fs::remove_all(webRoot);
        // Taken once before the steps, so it is a valid lower bound for each of them.
        const std::int64_t before = readClock();
        // The steps run in order on one web root. Serials count 1, 2, 3 by themselves, --serial
        // jumps to 10, the same 10 is accepted again, and going back to 4 takes --force. The
        // expiry is 90 days unless given, and the 7 of the third step does not carry over to the
        // fourth.
        const struct {
            std::vector<std::string> options;
            const char* serial;
            std::int64_t days;
        } steps[] = {
            {{}, "1", 90},
            {{}, "2", 90},
            {{"--expires-in", "7"}, "3", 7},
            {{"--serial", "10"}, "10", 90},
            {{"--serial", "10"}, "10", 90}, // the published one again
            {{"--serial", "4", "--force"}, "4", 90},
        };
        for (const auto& step : steps) {
            const auto result = run(tool, step.options);
            ASSERT_EQ(result.status, 0) << tool.name << result.err;
            const std::string published = manifest(tool);
            EXPECT_EQ(member(published, "serial"), step.serial) << tool.name;
            expectExpiry(published, before, step.days);
            expectSigned(tool, published);
        }
    }
}

TEST_F(PublishFreshness, RefreshChangesOnlyTheSerialTheExpiryAndTheSignature)
{
    for (const Tool& tool : tools()) {
        fs::remove_all(webRoot);
        // One day of validity makes the refreshed expiry differ for certain: with 90 days both
        // times, two runs within the same second would give equal values. Serial 41 leads to 42
        // and then 43 below.
        ASSERT_EQ(run(tool, {"--serial", "41", "--expires-in", "1"}).status, 0) << tool.name;
        const auto before = snapshot(webRoot);
        const std::int64_t clock = readClock();

        const auto result = run(tool, {"--refresh", webRoot.string()}, false);
        ASSERT_EQ(result.status, 0) << tool.name << result.err;
        auto after = snapshot(webRoot);
        // A copy, because this entry of the snapshot is overwritten further down.
        const std::string refreshed = after.at(tool.manifest);
        EXPECT_EQ(changedMembers(before.at(tool.manifest), refreshed),
                  std::vector<std::string>({"serial", "expires", "signature"}))
            << refreshed;
        EXPECT_EQ(member(refreshed, "serial"), "42");
        expectExpiry(refreshed, clock, 90);
        expectSigned(tool, refreshed);
        // Nothing else in the web root changed, and nothing was added.
        after[tool.manifest] = before.at(tool.manifest);
        // With the old manifest put back, the two snapshots must be equal, which covers file names
        // and contents in one comparison.
        EXPECT_TRUE(after == before) << tool.name;

        // A second refresh builds on the first. The clock value from before both still serves as
        // the lower bound.
        ASSERT_EQ(run(tool, {"--refresh", webRoot.string(), "--expires-in", "30"}, false).status, 0);
        EXPECT_EQ(member(manifest(tool), "serial"), "43");
        expectExpiry(manifest(tool), clock, 30);
    }
}

TEST_F(PublishFreshness, ARolloutIsPublishedWithTheReleaseAndRaisedByARefresh)
{
    for (const Tool& tool : tools()) {
        fs::remove_all(webRoot);
        const auto staged = run(tool, {"--rollout", "10", "--expires-in", "1"});
        ASSERT_EQ(staged.status, 0) << tool.name << staged.err;
        EXPECT_NE(staged.out.find("rollout 10%"), std::string::npos) << staged.out;
        EXPECT_EQ(member(manifest(tool), "rollout"), "10") << tool.name;
        expectSigned(tool, manifest(tool));

        // Taken after the staged release, so the comparison shows what the refresh alone changed.
        const auto before = snapshot(webRoot);
        const auto raised = run(tool, {"--refresh", webRoot.string(), "--rollout", "50"}, false);
        ASSERT_EQ(raised.status, 0) << tool.name << raised.err;
        EXPECT_NE(raised.out.find("rollout 50%"), std::string::npos) << raised.out;
        auto after = snapshot(webRoot);
        EXPECT_EQ(changedMembers(before.at(tool.manifest), after.at(tool.manifest)),
                  std::vector<std::string>({"serial", "expires", "rollout", "signature"}))
            << tool.name;
        EXPECT_EQ(member(manifest(tool), "rollout"), "50") << tool.name;
        expectSigned(tool, manifest(tool));
        after[tool.manifest] = before.at(tool.manifest);
        EXPECT_TRUE(after == before) << tool.name << ": a refresh touches the manifest only";

        // A refresh without one keeps the rollout; the next release starts anew.
        ASSERT_EQ(run(tool, {"--refresh", webRoot.string()}, false).status, 0) << tool.name;
        EXPECT_EQ(member(manifest(tool), "rollout"), "50") << tool.name;
        const auto next = run(tool, {});
        ASSERT_EQ(next.status, 0) << tool.name << next.err;
        // An empty value means the manifest has no rollout member, which the tool reports as 100%.
        EXPECT_EQ(member(manifest(tool), "rollout"), "") << tool.name;
        EXPECT_NE(next.out.find("rollout 100%"), std::string::npos) << next.out;
    }
}

TEST_F(PublishFreshness, RefusesAndWritesNothing)
{
    for (const Tool& tool : tools()) {
        fs::remove_all(webRoot);
        // There is no manifest to refresh yet, and the tool must not create the web root while
        // finding that out.
        const auto nothingPublished = run(tool, {"--refresh", webRoot.string()}, false);
        EXPECT_EQ(nothingPublished.status, 2) << tool.name;
        EXPECT_FALSE(fs::exists(webRoot)) << tool.name;

        ASSERT_EQ(run(tool, {"--serial", "5"}).status, 0) << tool.name;
        const auto published = snapshot(webRoot);
        // Serial 5 is published, so 4 is a step back, for a release and for a refresh alike.
        // Serial 0 comes with --force, which allows a lower serial elsewhere, so the refusal is
        // about the 0 itself. 3000000 days are about 8200 years, past the year 9999. The last
        // field says whether file, version and web root are passed.
        const struct {
            const char* what;
            std::vector<std::string> options;
            bool release;
        } cases[] = {
            {"a lower serial", {"--serial", "4"}, true},
            {"serial 0", {"--serial", "0", "--force"}, true},
            {"a serial that is no number", {"--serial", "five"}, true},
            {"a negative serial", {"--serial", "-6"}, true},
            {"days that are no number", {"--expires-in", "ninety"}, true},
            {"negative days", {"--expires-in", "-1"}, true},
            {"an expiry past the year 9999", {"--expires-in", "3000000"}, true},
            {"a refresh with a lower serial", {"--refresh", webRoot.string(), "--serial", "4"}, false},
            {"a rollout past 100", {"--rollout", "101"}, true},
            {"a negative rollout", {"--rollout", "-1"}, true},
            {"a rollout that is no number", {"--rollout", "ten"}, true},
            {"a fractional rollout", {"--rollout", "12.5"}, true},
            {"a refresh with a rollout past 100", {"--refresh", webRoot.string(), "--rollout", "200"}, false},
            {"a refresh with a release", {"--refresh", webRoot.string()}, true},
            {"neither a release nor a refresh", {}, false},
        };
        for (const auto& c : cases) {
            const auto result = run(tool, c.options, c.release);
            EXPECT_EQ(result.status, 2) << tool.name << ", " << c.what << ": " << result.out;
            EXPECT_FALSE(result.err.empty()) << tool.name << ", " << c.what;
            // One snapshot serves the whole list, as no refused run may change it; a case that
            // wrote something would also fail those after it.
            EXPECT_TRUE(snapshot(webRoot) == published) << tool.name << ", " << c.what;
        }
    }
}

TEST_F(PublishFreshness, ASignedManifestIsRefreshedOnlyWithAKey)
{
    // Copied, since tools() returns a temporary list and a reference into it would dangle.
    const Tool launcher = tools().front();
    ASSERT_EQ(run(launcher, {}).status, 0);
    const auto published = snapshot(webRoot);
    // Calls the tool directly, because run would add the --sign-key among the tool's fixed
    // options.
    const auto result = runPublishingTool("publish-launcher", {"--refresh", webRoot.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("give --sign-key"), std::string::npos) << result.err;
    EXPECT_TRUE(snapshot(webRoot) == published);
}

} // namespace
