// What a program says it was built with: --build-info prints the settings
// the build was given, and --version its version alone, on one line (the
// programs installed before try a new program so, and take only that line).
// Neither does anything else: nothing is fetched, written or started.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// The fingerprint of a public key, apart from the build: SHA-256 of the DER
// form that openssl writes of it.
std::string fingerprintOf(const std::string& publicKey)
{
    const auto der = runProgram({"openssl", "pkey", "-pubin", "-in", testKey(publicKey).string(), "-outform", "DER"},
                                {"PATH=/usr/bin:/bin"});
    if (der.status != 0 || der.out.empty())
        throw std::runtime_error("openssl cannot read " + publicKey + ": " + der.err);
    return sha256Of(der.out);
}

std::string javaDownloadDefault(const Bootstrapper& program)
{
    return std::string("https://download.oracle.com/java/{release}/latest/jdk-{release}_")
           + (program.windows() ? "windows-x64_bin.exe" : "linux-x64_bin.tar.gz");
}

class BuildInfo : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // Runs a copy of the program with the option alone; it did nothing else.
    ProgramResult ask(const Bootstrapper& program, const std::string& option)
    {
        const auto result = program.run(program.copyProgram(temp.path() / "program"), temp.path(), {option});
        EXPECT_EQ(result.status, 0) << option << ": " << result.err;
        EXPECT_EQ(result.err, "") << option;
        EXPECT_EQ(requestLog(), Lines()) << option;
        EXPECT_FALSE(fs::exists(program.installDir())) << option;
        EXPECT_TRUE(program.launches(0).empty()) << option;
        return result;
    }

    TempDir temp;
};

TEST_F(BuildInfo, NamesTheHostTheAuthoritiesTheKeysAndTheVersionTheBuildWasGiven)
{
    const char* caFile = std::getenv("KELVRA_E2E_CA_FILE");
    ASSERT_NE(caFile, nullptr) << "KELVRA_E2E_CA_FILE is not set";
    const struct {
        ReleaseKeys keys;
        Lines keyLines;
    } cases[] = {
        {ReleaseKeys::None, {"release keys: none (releases are unsigned)"}},
        {ReleaseKeys::Test,
         {"release key: sha256 " + fingerprintOf("release-a-public.pem"),
          "release key: sha256 " + fingerprintOf("release-b-public.pem")}},
        {ReleaseKeys::OnlyB, {"release key: sha256 " + fingerprintOf("release-b-public.pem")}},
    };
    for (const auto& c : cases) {
        const Bootstrapper program("kelvra", c.keys);
        // The Linux test programs name the test authority as their CA file; the
        // Windows ones trust it through the prefix's store, as a build without
        // one does.
        const std::string caLine =
            program.windows() ? "CA file: none (the system's authorities)" : "CA file: " + std::string(caFile);
        Lines expected = {"version: 1.0.0", "update host: " + TEST_HOST, caLine};
        expected.insert(expected.end(), c.keyLines.begin(), c.keyLines.end());
        expected.push_back("Java download page: " + javaDownloadDefault(program));
        EXPECT_EQ(linesOf(ask(program, "--build-info").out), expected) << c.keyLines.front();
    }
}

TEST_F(BuildInfo, VersionIsOneLineAlone)
{
    for (const ReleaseKeys keys : {ReleaseKeys::None, ReleaseKeys::Test}) {
        const Bootstrapper program("kelvra", keys);
        const auto result = ask(program, "--version");
        EXPECT_EQ(linesOf(result.out), Lines{"1.0.0"});
        EXPECT_EQ(result.out.back(), '\n');
    }
}

} // namespace
