#include "platform/program_file.h"

#include "program_file_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace test_support;

TEST_F(ProgramFile, IsThisProgramsExecutable)
{
    const fs::path own = ownProgramFile();
    EXPECT_TRUE(fs::is_regular_file(own)) << own;
    EXPECT_EQ(own.stem().u8string(), "unit_tests");
}

TEST_F(ProgramFile, AWritableRegularFileCanBeReplacedAndTheCheckLeavesNothing)
{
    EXPECT_EQ(replaceProblem(program(), replacement()), std::nullopt);
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"program.exe"});
}

TEST_F(ProgramFile, OnlyARegularFileCanBeReplaced)
{
    fs::create_directories(folder() / "folder.exe");
    for (const fs::path& other : {folder() / "folder.exe", folder() / "missing.exe"})
        EXPECT_NE(replaceProblem(other, replacement()), std::nullopt) << other;
}

TEST_F(ProgramFile, NotWhereNoFileCanBeCreated)
{
    // A folder in place of the replacement's name: no file can be made there.
    fs::create_directories(replacement() / "inside");
    EXPECT_NE(replaceProblem(program(), replacement()), std::nullopt);
}

TEST_F(ProgramFile, TheNewFileTakesTheProgramsName)
{
    writeFile(replacement(), "new");
    replaceRunningProgram(program(), replacement());
    EXPECT_EQ(readFile(program()), "new");
    EXPECT_FALSE(fs::exists(replacement()));
}

TEST_F(ProgramFile, WhenTheNewFileCannotTakeTheNameTheProgramStays)
{
    // The replacement is missing, so the rename into the program's name fails.
    EXPECT_THROW(replaceRunningProgram(program(), replacement()), fs::filesystem_error);
    EXPECT_EQ(readFile(program()), "old");
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"program.exe"});
}

} // namespace
