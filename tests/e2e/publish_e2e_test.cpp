// Runs of the publishing tool, tools/publish-launcher: what it puts on the
// update server is what the program installs and starts, and what it refuses
// leaves the web root as it was.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

const std::string TEST_HOST = "localhost:" + std::to_string(KELVRA_TEST_PORT);

// This file lies in tests/e2e of the source tree.
const fs::path TOOL = fs::path(KELVRA_SOURCE_DIR) / "tools" / "publish-launcher";

// The system's python3 runs the tool, as on the machines that publish.
const std::vector<std::string> TOOL_ENVIRONMENT = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};

ProgramResult publish(const fs::path& jar, const std::string& version, const fs::path& webRoot,
                      const std::string& host = TEST_HOST)
{
    std::vector<std::string> argv = {TOOL.string()};
    if (!host.empty()) argv.insert(argv.end(), {"--host", host});
    argv.insert(argv.end(), {jar.string(), version, webRoot.string()});
    return runProgram(argv, TOOL_ENVIRONMENT);
}

// The string value of a member of the manifest, or "" when there is none.
std::string member(const std::string& manifest, const std::string& name)
{
    std::smatch match;
    const std::regex pattern("\"" + name + "\"\\s*:\\s*\"([^\"]*)\"");
    return std::regex_search(manifest, match, pattern) ? match[1].str() : "";
}

std::string sha256Of(const fs::path& file)
{
    const auto result = runProgram({"sha256sum", file.string()}, TOOL_ENVIRONMENT);
    if (result.status != 0) throw std::runtime_error("sha256sum failed: " + result.err);
    return result.out.substr(0, 64);
}

// Every file below a folder, by relative path, with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
    return files;
}

class PublishRun : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // Publishes a jar of this content on the test server.
    void publishOnServer(const std::string& content, const std::string& version)
    {
        const fs::path jar = temp.path() / ("publish-" + version + ".jar");
        writeFile(jar, content);
        const auto result = publish(jar, version, webRoot());
        ASSERT_EQ(result.status, 0) << result.err;
    }

    TempDir temp;
};

TEST_F(PublishRun, TheProgramInstallsAndStartsEachPublishedJar)
{
    Bootstrapper program;
    const std::string first = makeZip(70000);
    const std::string second = makeZip(90000);

    ASSERT_NO_FATAL_FAILURE(publishOnServer(first, "1.0.0"));
    auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("0.0.0", "1.0.0"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.0.0")) == first);

    ASSERT_NO_FATAL_FAILURE(publishOnServer(second, "1.0.1"));
    result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.0.0", "1.0.1"), UPDATED, LAUNCH, BYE}));
    EXPECT_TRUE(readFile(program.jar("1.0.1")) == second);
    EXPECT_TRUE(readFile(program.jar("1.0.0")) == first);

    const auto launches = program.launches(2);
    ASSERT_EQ(launches.size(), 2u);
    const auto runtime = program.launcherRuntime();
    const auto dir = program.installDirSeen();
    EXPECT_EQ(launches[0], Lines({runtime, "-jar", program.jarSeen("1.0.0"), "--dir", dir}));
    EXPECT_EQ(launches[1], Lines({runtime, "-jar", program.jarSeen("1.0.1"), "--dir", dir}));
}

TEST(Publish, TheManifestNamesTheVersionTheJarsAddressAndItsDigest)
{
    TempDir temp;
    const fs::path jar = temp.path() / "launcher.jar";
    writeFile(jar, makeZip(5000));
    const fs::path webRoot = temp.path() / "www";

    struct Case { std::string host; std::string url; };
    for (const Case& c : {Case{"", "https://updates.kelvra.example/launcher/latest.jar"},
                          Case{TEST_HOST, "https://" + TEST_HOST + "/launcher/latest.jar"}}) {
        const auto result = publish(jar, "3.2.1", webRoot, c.host);
        ASSERT_EQ(result.status, 0) << result.err;
        // The launcher folder and its two files, no scratch copies beside them.
        const auto files = snapshot(webRoot);
        ASSERT_EQ(files.size(), 3u) << c.host;
        EXPECT_TRUE(files.at("launcher/latest.jar") == readFile(jar));
        const std::string manifest = files.at("launcher/latest.json");
        EXPECT_EQ(member(manifest, "version"), "3.2.1");
        EXPECT_EQ(member(manifest, "url"), c.url);
        EXPECT_EQ(member(manifest, "sha256"), sha256Of(jar));
        EXPECT_GE(linesOf(manifest).size(), 5u) << manifest;
    }
}

TEST(Publish, AcceptsWhatTheProgramReads)
{
    TempDir temp;
    const std::string zip = makeZip();
    struct Case { std::string version; std::string jar; };
    const Case cases[] = {
        {"1" + std::string(63, 'x'), zip},                        // 64 characters
        {"-1.0", zip},
        {"+2.3.4-beta_5", zip},
        {"7.8.9.", zip},                                          // the program reads three fields
        {"2147483647.0.1", zip},
        {"1.0.0", zip + std::string(65535, 'z')},                 // the end record just within reach
    };
    for (const Case& c : cases) {
        const fs::path jar = temp.path() / "launcher.jar";
        const fs::path webRoot = temp.path() / "www";
        writeFile(jar, c.jar);
        const auto result = publish(jar, c.version, webRoot);
        EXPECT_EQ(result.status, 0) << c.version << ": " << result.err;
        EXPECT_EQ(member(readFile(webRoot / "launcher/latest.json"), "version"), c.version);
        EXPECT_TRUE(readFile(webRoot / "launcher/latest.jar") == c.jar) << c.version;
    }
}

TEST(Publish, RefusesWhatTheProgramCannotUseAndWritesNothing)
{
    TempDir temp;
    const std::string zip = makeZip();
    const fs::path published = temp.path() / "published";
    const fs::path good = temp.path() / "good.jar";
    writeFile(good, makeZip(300));
    ASSERT_EQ(publish(good, "1.0.0", published).status, 0);
    const auto before = snapshot(published);

    struct Case { std::string what; std::string version; std::string jar; };
    const Case cases[] = {
        {"empty version", "", zip},
        {"version with a space", "1.0 beta", zip},
        {"version with a slash", "1/0", zip},
        {"65 characters", "1" + std::string(64, '0'), zip},
        {"first field not a number", "v1.0.0", zip},
        {"second field not a number", "1.x", zip},
        {"empty last field", "1.", zip},
        {"number out of range", "2147483648", zip},
        {"text file", "1.0.0", "just some text, long enough to hold an end record"},
        {"empty file", "1.0.0", ""},
        {"no local file header", "1.0.0", "X" + zip.substr(1)},
        {"no end record", "1.0.0", zip.substr(0, zip.size() - 22)},
        {"end record out of reach", "1.0.0", zip + std::string(65536, 'z')},
        {"missing file", "1.0.0", "<none>"},
    };
    for (const Case& c : cases) {
        const fs::path jar = temp.path() / "candidate.jar";
        fs::remove(jar);
        if (c.jar != "<none>") writeFile(jar, c.jar);
        const fs::path empty = temp.path() / "empty";
        fs::remove_all(empty);
        fs::create_directories(empty);

        auto result = publish(jar, c.version, empty);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_NE(result.err, "") << c.what;
        EXPECT_TRUE(fs::is_empty(empty)) << c.what;

        result = publish(jar, c.version, published);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(snapshot(published) == before) << c.what;
    }
}

} // namespace
