// Windows: the running program's file moves aside to <program>.old before the
// new file takes its name.
#include "platform/program_file.h"

#include "program_file_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace test_support;

TEST_F(ProgramFile, TheReplacedFileStaysBesideAsOld)
{
    // A file already at the .old path must not block the move: it is overwritten, so the last
    // check finds "old" and not "an older leftover".
    writeFile(*replacedProgramPath(program()), "an older leftover");
    writeFile(replacement(), "new");
    replaceRunningProgram(program(), replacement());
    EXPECT_EQ(readFile(program()), "new");
    EXPECT_EQ(readFile(folder() / "program.exe.old"), "old");
}

TEST_F(ProgramFile, AReadOnlyProgramIsNotReplaced)
{
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // On Windows, taking away the write bits sets the file's read-only attribute.
    fs::permissions(program(), write, fs::perm_options::remove);
    EXPECT_NE(replaceProblem(program(), replacement()), std::nullopt);
    // Only this attribute changes between the two checks, so it alone accounts for the refusal.
    fs::permissions(program(), write, fs::perm_options::add);
    EXPECT_EQ(replaceProblem(program(), replacement()), std::nullopt);
}

} // namespace
