#include "launcher/program_update.h"

#include "platform/program_file.h"
#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

const std::string PROGRAM_PATH = "/launcher/program";

class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        fs::create_directories(folder());
        writeFile(program(), oldProgram);
    }
    void TearDown() override { resetServer(); }

    fs::path folder() const { return temp_.path() / "app"; }
    fs::path program() const { return folder() / "program.exe"; }

    // The release of the new program as a signed manifest names it.
    Manifest release() const { return {"2.0.0", sha256Of(newProgram), newProgram.size()}; }

    std::vector<std::string> listing() const { return fileNames(folder()); }

    const std::string oldProgram = "old program";
    const std::string newProgram = std::string(200000, 'n');

private:
    TempDir temp_;
};

TEST_F(ProgramUpdate, PutsTheSignedFileInTheProgramsPlace)
{
    serve(PROGRAM_PATH, newProgram);
    const Result<void> installed = installProgram(program(), release(), serverUrl(PROGRAM_PATH));
    EXPECT_TRUE(installed) << describe(installed.failure());
    EXPECT_TRUE(readFile(program()) == newProgram);
    // Windows leaves the replaced file beside it, for the next run to remove.
    if (const auto old = replacedProgramPath(program())) {
        EXPECT_EQ(readFile(*old), oldProgram);
        EXPECT_EQ(listing(), (std::vector<std::string>{"program.exe", "program.exe.old"}));
    } else {
        EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"});
    }
    removeProgramLeftovers(program());
    EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"});
}

TEST_F(ProgramUpdate, KeepsTheProgramWhenTheDownloadIsNotTheSignedFile)
{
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
        const Result<void> installed = installProgram(program(), release(), serverUrl(PROGRAM_PATH));
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.failure().step, "the download failed") << c.what;
        EXPECT_EQ(readFile(program()), oldProgram) << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"program.exe"}) << c.what;
    }
}

TEST_F(ProgramUpdate, RemovesLeftoversOfEarlierUpdatesOnly)
{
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
    const Manifest own = {"2.0.0", sha256Of(oldProgram), oldProgram.size()};
    EXPECT_TRUE(isProgramFileOf(program(), own));
    EXPECT_FALSE(isProgramFileOf(program(), release()));
    EXPECT_FALSE(isProgramFileOf(program(), Manifest{"2.0.0", sha256Of(oldProgram), oldProgram.size() + 1}));
    EXPECT_FALSE(isProgramFileOf(folder() / "missing.exe", own));
}

} // namespace
