// Key rotation, as a maker does it: the program built with key a alone
// updates itself, through a release signed with a, to the program built with
// keys a and b, which then takes launcher releases signed with b. A program
// built with b alone takes nothing signed with a.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

class KeyRotation : public ::testing::Test {
protected:
    void TearDown() override { resetServer(); }

    // Launcher 1.0.0 installed, and published signed with the key.
    void startWith(Bootstrapper& program, const std::string& key)
    {
        resetServer();
        program.installJar("1.0.0", jarOf("1.0.0"));
        publishJar("1.0.0", key);
    }

    // Each release is published as a maker does during a rotation: with the
    // public keys of the programs that know both keys.
    void publishJar(const std::string& version, const std::string& key)
    {
        const fs::path jar = temp.path() / ("launcher-" + version + ".jar");
        writeFile(jar, jarOf(version));
        const auto result = publishLauncher(jar, version, webRoot(), TEST_HOST, testKey(key), {}, RELEASE_KEYS);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    void publishProgram(const Bootstrapper& program, const std::string& key)
    {
        const auto result = publishBootstrapper(nextSignedProgram(), "1.0.1", webRoot(),
                                                program.windows() ? "windows" : "linux", testKey(key), RELEASE_KEYS);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    const std::vector<std::string> RELEASE_KEYS = {"--release-keys", testKey("release-keys.pem").string()};

    static std::string jarOf(const std::string& version) { return makeJar(version == "1.0.0" ? 30000 : 40000); }

    TempDir temp;
};

TEST_F(KeyRotation, AProgramWithKeyAUpdatesItselfToOneWithBothThatTakesReleasesSignedWithB)
{
    Bootstrapper program("kelvra", ReleaseKeys::OnlyA);
    const fs::path folder = temp.path() / "program";
    const fs::path copy = program.copyProgram(folder);
    ASSERT_NO_FATAL_FAILURE(startWith(program, "release-a.pem"));

    // Before the rotation, a launcher release signed with b is refused.
    ASSERT_NO_FATAL_FAILURE(publishJar("1.0.1", "release-b.pem"));
    auto result = program.run(copy, folder);
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE})) << result.err;
    EXPECT_FALSE(fs::exists(program.jar("1.0.1")));

    // Step 1: the program with both keys, signed with a.
    ASSERT_NO_FATAL_FAILURE(startWith(program, "release-a.pem"));
    ASSERT_NO_FATAL_FAILURE(publishProgram(program, "release-a.pem"));
    result = program.run(copy, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, selfUpdateLine("1.0.0", "1.0.1"), SELF_UPDATED, LAUNCH, BYE}));
    ASSERT_TRUE(readFile(copy) == readFile(nextSignedProgram())) << "the program did not update itself";

    // Step 2: the launcher signed with b.
    ASSERT_NO_FATAL_FAILURE(publishJar("1.0.1", "release-b.pem"));
    result = program.run(copy, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.0.0", "1.0.1"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.0.1")) == jarOf("1.0.1"));

    const auto launches = program.launches(3);
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(launches[0].at(2), program.jarSeen("1.0.0"));
    EXPECT_EQ(launches[1].at(2), program.jarSeen("1.0.0"));
    EXPECT_EQ(launches[2].at(2), program.jarSeen("1.0.1"));
}

TEST_F(KeyRotation, AProgramWithKeyBAloneRefusesReleasesSignedWithA)
{
    Bootstrapper program("kelvra", ReleaseKeys::OnlyB);
    const fs::path folder = temp.path() / "program";
    const fs::path copy = program.copyProgram(folder);
    const std::string original = readFile(copy);

    ASSERT_NO_FATAL_FAILURE(startWith(program, "release-a.pem"));
    ASSERT_NO_FATAL_FAILURE(publishJar("1.0.1", "release-a.pem"));
    ASSERT_NO_FATAL_FAILURE(publishProgram(program, "release-a.pem"));
    auto result = program.run(copy, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
    EXPECT_FALSE(fs::exists(program.jar("1.0.1")));
    EXPECT_TRUE(readFile(copy) == original) << "the program's file changed";
    const std::string log = readFile(program.installDir() / "bootstrapper.log");
    EXPECT_NE(log.find(" self-update: the manifest is not readable, or not signed by a built-in release key"),
              std::string::npos)
        << log;

    // The same releases signed with b are taken.
    ASSERT_NO_FATAL_FAILURE(publishJar("1.0.1", "release-b.pem"));
    ASSERT_NO_FATAL_FAILURE(publishProgram(program, "release-b.pem"));
    result = program.run(copy, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.0.0", "1.0.1"), UPDATED,
                                          selfUpdateLine("1.0.0", "1.0.1"), SELF_UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.0.1")) == jarOf("1.0.1"));
    EXPECT_TRUE(readFile(copy) == readFile(nextSignedProgram()));
    EXPECT_EQ(program.launches(2).size(), 2u);
}

} // namespace
