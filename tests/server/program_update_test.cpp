/*
 * Runs whole program updates against the test server: the new file is downloaded, held to the size
 * and digest of its manifest, asked for its version, and only then put in the old one's place. A
 * failed download leaves no trace, while a program that gives the wrong version is also recorded
 * as rejected. What the new program answers travels through an environment variable, which, like
 * the server's state, outlives a test and is cleared in TearDown.
 */
#include "launcher/update/program_update.h"

#include "platform/program_file.h"
#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

const std::string PROGRAM_PATH = "/launcher/program";

// What the fake runtime, as a new program, answers to --version: this text,
// or (none) status 1.
void setAnsweredVersion(const char* version)
{
#ifdef _WIN32
    _putenv_s("KELVRA_FAKE_VERSION", version ? version : "");
#else
    // The last argument makes setenv overwrite, so that a later case is not answered with the text
    // of an earlier one.
    if (version)
        setenv("KELVRA_FAKE_VERSION", version, 1);
    else
        unsetenv("KELVRA_FAKE_VERSION");
#endif
}

class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        // The order counts: the folder must exist before the file is written, and the file before
        // its permissions are set.
        fs::create_directories(folder());
        writeFile(program(), oldProgram);
        // A program's file: the new one is made runnable like it.
        fs::permissions(program(), fs::perms::owner_all);
    }
    void TearDown() override
    {
        resetServer();
        setAnsweredVersion(nullptr);
    }

    fs::path folder() const { return temp_.path() / "app"; }
    // This lies outside folder(), so that listing() shows just what an update leaves beside the
    // program.
    fs::path rejected() const { return temp_.path() / "bootstrapper.rejected"; }
    fs::path program() const { return folder() / "program.exe"; }

    // The release of the new program as a signed manifest names it.
    Manifest release() const { return {"2.0.0", sha256Of(newProgram), newProgram.size()}; }

    std::vector<std::string> listing() const { return fileNames(folder()); }

    const std::string oldProgram = "old program";
    // A program that answers --version as told.
    const std::string newProgram = readFile(linuxFile(KELVRA_FAKE_JAVA));

private:
    TempDir temp_;
};

TEST_F(ProgramUpdate, PutsTheSignedFileInTheProgramsPlace)
{
    serve(PROGRAM_PATH, newProgram);
    setAnsweredVersion("2.0.0");
    const Result<void> installed = installProgram(program(), release(), rejected(), serverUrl(PROGRAM_PATH));
    EXPECT_TRUE(installed) << describe(installed.failure());
    EXPECT_FALSE(fs::exists(rejected()));
    EXPECT_TRUE(readFile(program()) == newProgram);
    // Windows leaves the replaced file beside it, for the next run to remove.
    if (const auto old = replacedProgramPath(program())) {
        EXPECT_EQ(readFile(*old), oldProgram);
        EXPECT_EQ(listing(), (std::vector<std::string>{"program.exe", "program.exe.old"}));
    } else {
        EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"});
    }
    // The old file is still needed for the checks above, so the cleanup comes last; where nothing
    // was moved aside it changes nothing.
    removeProgramLeftovers(program());
    EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"});
}

TEST_F(ProgramUpdate, KeepsTheProgramWhenTheDownloadIsNotTheSignedFile)
{
    // The changed byte keeps the size right, so only the digest can tell that file from the signed
    // one. The "m" differs from the first byte of a Linux executable (0x7F) as well as of a
    // Windows one ("M").
    const struct {
        const char* what;
        std::string served;
        std::string mode;
    } cases[] = {
        {"a byte more", newProgram + "x", ""},
        {"a byte changed", "m" + newProgram.substr(1), ""},
        {"cut short", newProgram, "cut"},
        {"not found", newProgram, "404"},
    };
    for (const auto& c : cases) {
        resetServer();
        serve(PROGRAM_PATH, c.served);
        if (!c.mode.empty()) setMode(PROGRAM_PATH, c.mode);
        const Result<void> installed = installProgram(program(), release(), rejected(), serverUrl(PROGRAM_PATH));
        ASSERT_FALSE(installed) << c.what;
        // This step tells a failed download from a rejection: the file was refused before it was
        // ever run, and its version may be tried again.
        EXPECT_EQ(installed.failure().step, "the download failed") << c.what;
        EXPECT_EQ(readFile(program()), oldProgram) << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"}) << c.what;
    }
}

TEST_F(ProgramUpdate, RejectsANewProgramThatDoesNotSayItIsTheRelease)
{
    // The file served is the signed one each time, so the download succeeds and only the answer to
    // --version can fail it. The whole answer must equal the version: "2.0.0 beta" begins with
    // 2.0.0 and is still refused.
    const struct {
        const char* what;
        const char* answered; // none: status 1
        std::string cause;
    } cases[] = {
        {"status 1", nullptr, "the new program ended with status 1 on --version"},
        {"another version", "2.0.1", "the new program says it is \"2.0.1\", not 2.0.0"},
        {"more than the version", "2.0.0 beta", "the new program says it is \"2.0.0 beta\", not 2.0.0"},
    };
    for (const auto& c : cases) {
        // Without this, the record of the case before would satisfy the check of the record below.
        fs::remove(rejected());
        serve(PROGRAM_PATH, newProgram);
        setAnsweredVersion(c.answered);
        const Result<void> installed = installProgram(program(), release(), rejected(), serverUrl(PROGRAM_PATH));
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(describe(installed.failure()), "v2.0.0 was rejected: " + c.cause) << c.what;
        EXPECT_EQ(readFile(program()), oldProgram) << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"}) << c.what;
        EXPECT_EQ(readFile(rejected()), "2.0.0\n") << c.what;
    }
    // Not downloaded again until a newer release is published.
    EXPECT_TRUE(wasRejected(rejected(), "2.0.0"));
    // The record left by the last case says 2.0.0, and it covers that version and older ones:
    // 1.9.9 counts as rejected, 2.0.1 does not. A missing record rejects nothing.
    EXPECT_TRUE(wasRejected(rejected(), "1.9.9"));
    EXPECT_FALSE(wasRejected(rejected(), "2.0.1"));
    EXPECT_FALSE(wasRejected(folder() / "missing", "2.0.0"));
}

TEST_F(ProgramUpdate, RemovesLeftoversOfEarlierUpdatesOnly)
{
    // Beside the program lie a replaced file, a new one that was never put in place, a partial
    // download and a file unrelated to updates, which must survive on every platform.
    writeFile(folder() / "program.exe.old", "replaced, or a backup");
    writeFile(newProgramPath(program()), "never put in place");
    writeFile(folder() / "program.exe.new.part", "cut short");
    writeFile(folder() / "settings.txt", "the user's");
    removeProgramLeftovers(program());
    // Only Windows moves a replaced program aside: elsewhere a .old is no leftover of the program's.
    const bool windows = PLATFORM_NAME == "windows";
    EXPECT_EQ(replacedProgramPath(program()).has_value(), windows);
    if (windows)
        EXPECT_EQ(listing(), (std::vector<std::string>{"program.exe", "settings.txt"}));
    else
        EXPECT_EQ(listing(), (std::vector<std::string>{"program.exe", "program.exe.old", "settings.txt"}));
}

TEST_F(ProgramUpdate, KnowsTheProgramsOwnFile)
{
    // Both manifests here name version 2.0.0, so the file's content decides and not the version.
    // Size and digest must both match: the right digest with a size one byte too large is refused,
    // and a missing file is a plain no.
    const Manifest own = {"2.0.0", sha256Of(oldProgram), oldProgram.size()};
    EXPECT_TRUE(isProgramFileOf(program(), own));
    EXPECT_FALSE(isProgramFileOf(program(), release()));
    EXPECT_FALSE(isProgramFileOf(program(), Manifest{"2.0.0", sha256Of(oldProgram), oldProgram.size() + 1}));
    EXPECT_FALSE(isProgramFileOf(folder() / "missing.exe", own));
}

} // namespace
