// Linux: the new file is renamed over the program's, and takes its modes.
#include "platform/program_file.h"

#include "program_file_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace test_support;

TEST_F(ProgramFile, TheNewFileTakesTheProgramsModes)
{
    writeFile(replacement(), "new");
    const fs::perms modes =
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(program(), modes);
    fs::permissions(replacement(), fs::perms::owner_read | fs::perms::owner_write);
    replaceRunningProgram(program(), replacement());
    EXPECT_EQ(readFile(program()), "new");
    EXPECT_EQ(fs::status(program()).permissions(), modes);
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"program.exe"});
}

} // namespace

namespace {

// Started as itself, the test program's code is in the file the system names
// as its program (started through the dynamic loader it is not: see the
// self-update's end-to-end tests).
TEST(OwnProgramFile, IsTheFileOfTheProgramsCode)
{
    EXPECT_EQ(ownProgramFileProblem(), std::nullopt);
    EXPECT_EQ(ownProgramFile().filename(), "unit_tests");
}

} // namespace
