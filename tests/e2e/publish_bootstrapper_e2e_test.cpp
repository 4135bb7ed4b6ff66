// Runs of tools/publish-bootstrapper: it publishes a 64-bit x86 program of the
// platform, program first, with a manifest signed for that platform only, and
// what it refuses leaves the web root as it was. Files that are only a
// program's headers cannot say their version: they are published with
// --force-program-version.
#include "e2e/bootstrapper.h"
#include "e2e/publish_tool.h"
#include "launcher/release/release_signature.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

void put(std::string& file, std::size_t at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The headers of a Windows program: "MZ", the PE header's place, the PE
// header with its machine and characteristics.
std::string peFile(std::uint16_t machine, std::uint16_t characteristics)
{
    std::string file(512, '\0');
    file.replace(0, 2, "MZ");
    put(file, 0x3C, 0x80, 4);
    file.replace(0x80, 4, std::string("PE\0\0", 4));
    put(file, 0x84, machine, 2);
    put(file, 0x96, characteristics, 2);
    return file;
}

// The headers of a Linux program: the ELF header of its class, type and
// machine, then one program header of the given type.
std::string elfFile(char elfClass, std::uint16_t type, std::uint16_t machine, std::uint32_t segment)
{
    std::string file(512, '\0');
    file.replace(0, 4,
                 "\x7f"
                 "ELF");
    file[4] = elfClass;
    file[5] = 1; // little-endian
    put(file, 16, type, 2);
    put(file, 18, machine, 2);
    put(file, 32, 64, 8); // the program headers follow the ELF header
    put(file, 54, 56, 2);
    put(file, 56, 1, 2);
    put(file, 64, segment, 4);
    return file;
}

constexpr std::uint16_t AMD64 = 0x8664, I386 = 0x14C, EXECUTABLE = 0x0022, DLL = 0x2022;
constexpr std::uint16_t X86_64 = 62, ET_EXEC = 2, ET_DYN = 3, ET_REL = 1;
constexpr std::uint32_t PT_LOAD = 1, PT_INTERP = 3;
const std::string PE_PROGRAM = peFile(AMD64, EXECUTABLE);
const std::string ELF_PROGRAM = elfFile(2, ET_DYN, X86_64, PT_INTERP);

const std::map<std::string, std::string> PROGRAM_FILES = {{"windows", "KelvraLauncher.exe"},
                                                          {"linux", "kelvra-launcher"}};
const std::string FORCE_PROGRAM_VERSION = "--force-program-version";

class PublishBootstrapper : public ::testing::Test {
protected:
    // Publishes content as the platform's program into the web root.
    ProgramResult publish(const std::string& platform, const std::string& content, const fs::path& webRoot,
                          const std::string& version = "1.2.3", const fs::path& key = testKey("release-a.pem"),
                          const std::vector<std::string>& options = {FORCE_PROGRAM_VERSION})
    {
        const fs::path program = temp.path() / "candidate";
        fs::remove(program);
        if (content != "<none>") {
            writeFile(program, content);
            fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
        }
        return publishBootstrapper(program, version, webRoot, platform, key, options);
    }

    TempDir temp;
};

TEST_F(PublishBootstrapper, PublishesTheProgramAndItsManifestSignedForItsPlatform)
{
    // The headers of each platform's kinds of program, and the real program
    // at its own version, which it says.
    const std::string realPlatform = nextSignedProgram().extension() == ".exe" ? "windows" : "linux";
    const struct {
        std::string platform;
        std::string content;
        std::string version = "1.2.3";
        std::vector<std::string> options = {FORCE_PROGRAM_VERSION};
    } cases[] = {
        {"windows", PE_PROGRAM},
        {"linux", ELF_PROGRAM},
        {"linux", elfFile(2, ET_EXEC, X86_64, PT_LOAD)},
        {realPlatform, readFile(nextSignedProgram()), "1.0.1", {}},
    };
    for (const auto& c : cases) {
        const fs::path webRoot = temp.path() / "www";
        fs::remove_all(webRoot);
        const auto result = publish(c.platform, c.content, webRoot, c.version, testKey("release-a.pem"), c.options);
        ASSERT_EQ(result.status, 0) << c.platform << ": " << result.err;

        const std::string file = "launcher/" + PROGRAM_FILES.at(c.platform);
        const std::string manifestFile = "launcher/bootstrapper-" + c.platform + ".json";
        const auto files = snapshot(webRoot);
        ASSERT_EQ(files.size(), 3u) << c.platform; // the folder and its two files
        EXPECT_TRUE(files.at(file) == c.content) << c.platform;
        const std::string manifest = files.at(manifestFile);
        EXPECT_EQ(member(manifest, "version"), c.version);
        EXPECT_EQ(member(manifest, "url"), "https://" + TEST_HOST + "/" + file);
        EXPECT_EQ(member(manifest, "sha256"), sha256Of(c.content));
        EXPECT_EQ(member(manifest, "size"), std::to_string(c.content.size()));

        const std::string signature = member(manifest, "signature");
        for (const std::string& kind :
             {LAUNCHER_RELEASE, bootstrapperRelease("windows"), bootstrapperRelease("linux")}) {
            const std::string statement = statementOf(manifest, kind);
            EXPECT_EQ(isSignedByAnyKey(statement, signature, TEST_RELEASE_KEYS),
                      kind == bootstrapperRelease(c.platform))
                << c.platform << " release signed as " << kind;
        }
    }
}

TEST_F(PublishBootstrapper, RefusesWhatThePlatformCannotRunAndWritesNothing)
{
    const fs::path published = temp.path() / "published";
    ASSERT_EQ(publish("windows", PE_PROGRAM, published).status, 0);
    ASSERT_EQ(publish("linux", ELF_PROGRAM, published).status, 0);
    const auto before = snapshot(published);
    writeFile(temp.path() / "text.pem", "not a key\n");

    const struct {
        const char* what;
        std::string platform;
        std::string content;
        std::string version = "1.2.4";
        fs::path key = testKey("release-a.pem");
    } cases[] = {
        {"no key", "linux", ELF_PROGRAM, "1.2.4", ""},
        {"not a key", "linux", ELF_PROGRAM, "1.2.4", temp.path() / "text.pem"},
        {"a public key", "windows", PE_PROGRAM, "1.2.4", testKey("release-keys.pem")},
        {"two numbers", "linux", ELF_PROGRAM, "1.2"},
        {"a suffix", "linux", ELF_PROGRAM, "1.2.4-beta"},
        {"a number past 65535", "windows", PE_PROGRAM, "65536.0.0"},
        {"a Linux program for Windows", "windows", ELF_PROGRAM},
        {"a Windows program for Linux", "linux", PE_PROGRAM},
        {"a DLL", "windows", peFile(AMD64, DLL)},
        {"a 32-bit Windows program", "windows", peFile(I386, EXECUTABLE)},
        {"no PE header", "windows", "MZ" + std::string(510, '\0')},
        {"a shared library", "linux", elfFile(2, ET_DYN, X86_64, PT_LOAD)},
        {"an object file", "linux", elfFile(2, ET_REL, X86_64, PT_LOAD)},
        {"a 32-bit Linux program", "linux", elfFile(1, ET_EXEC, X86_64, PT_LOAD)},
        {"a program of another machine", "linux", elfFile(2, ET_EXEC, 183, PT_LOAD)},
        {"a header cut short", "linux", ELF_PROGRAM.substr(0, 40)},
        {"a text file", "linux", "#!/bin/sh\necho hello\n"},
        {"an empty file", "windows", ""},
        {"no file", "windows", "<none>"},
    };
    for (const auto& c : cases) {
        const fs::path empty = temp.path() / "empty";
        fs::remove_all(empty);
        fs::create_directories(empty);
        auto result = publish(c.platform, c.content, empty, c.version, c.key);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_NE(result.err, "") << c.what;
        EXPECT_TRUE(fs::is_empty(empty)) << c.what;

        result = publish(c.platform, c.content, published, c.version, c.key);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(snapshot(published) == before) << c.what;
    }
}

// Over a published program, the new one is signed only with a key that the
// published one trusts, as the lines its build put in its file say (its
// version resource on Windows, an ELF section on Linux); a published program
// whose file names none passes, with a warning. Each case publishes the
// program (1.0.0) built with some keys, then its next release (1.0.1).
TEST_F(PublishBootstrapper, SignsOnlyWithAKeyThePublishedProgramTrusts)
{
    const std::string platform = nextSignedProgram().extension() == ".exe" ? "windows" : "linux";
    const std::vector<std::string> releaseKeys = {"--release-keys", testKey("release-keys.pem").string()};
    enum class Outcome { Refused, Published, PublishedWithWarning };
    const struct {
        const char* what;
        ReleaseKeys published;
        std::string publishedKey;
        std::string key;
        Outcome outcome;
    } cases[] = {
        {"a program with key b alone, the next signed with a", ReleaseKeys::OnlyB, "release-b.pem", "release-a.pem",
         Outcome::Refused},
        {"a program with key b alone, the next signed with b", ReleaseKeys::OnlyB, "release-b.pem", "release-b.pem",
         Outcome::Published},
        {"a program with both keys, the next signed with b", ReleaseKeys::Test, "release-a.pem", "release-b.pem",
         Outcome::Published},
        {"a program without keys in its file", ReleaseKeys::None, "release-a.pem", "release-a.pem",
         Outcome::PublishedWithWarning},
    };
    for (const auto& c : cases) {
        const fs::path webRoot = temp.path() / "www";
        fs::remove_all(webRoot);
        auto result =
            publish(platform, readFile(programBuiltWith(c.published)), webRoot, "1.0.0", testKey(c.publishedKey), {});
        ASSERT_EQ(result.status, 0) << c.what << ": " << result.err;
        const auto before = snapshot(webRoot);

        result = publish(platform, readFile(nextSignedProgram()), webRoot, "1.0.1", testKey(c.key), releaseKeys);
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(result.status, 2) << c.what;
            EXPECT_NE(result.err.find("trusts only the release keys sha256 "), std::string::npos)
                << c.what << ": " << result.err;
            EXPECT_TRUE(snapshot(webRoot) == before) << c.what;
            continue;
        }
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(member(snapshot(webRoot).at("launcher/bootstrapper-" + platform + ".json"), "version"), "1.0.1")
            << c.what;
        if (c.outcome == Outcome::Published) {
            EXPECT_EQ(result.err, "") << c.what;
        } else {
            EXPECT_EQ(linesOf(result.err).size(), 1u) << c.what << ": " << result.err;
            EXPECT_EQ(result.err.rfind("publish-bootstrapper: warning: the published program ", 0), 0u)
                << c.what << ": " << result.err;
        }
    }
}

} // namespace
