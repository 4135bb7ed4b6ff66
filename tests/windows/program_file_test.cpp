// Windows: the running program's file moves aside to <program>.old before the
// new file takes its name.
#include "platform/program_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

TEST(ProgramFileWindows, TheReplacedFileStaysBesideAsOld)
{
    TempDir temp;
    const fs::path program = temp.path() / "program.exe";
    const fs::path replacement = temp.path() / "program.exe.new";
    writeFile(program, "old");
    writeFile(replacedProgramPath(program), "an older leftover");
    writeFile(replacement, "new");
    replaceRunningProgram(program, replacement);
    EXPECT_EQ(readFile(program), "new");
    EXPECT_EQ(readFile(temp.path() / "program.exe.old"), "old");
}

TEST(ProgramFileWindows, AReadOnlyProgramIsNotReplaced)
{
    TempDir temp;
    const fs::path program = temp.path() / "program.exe";
    writeFile(program, "old");
    fs::permissions(program, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_NE(replaceProblem(program, temp.path() / "program.exe.new"), std::nullopt);
    fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(replaceProblem(program, temp.path() / "program.exe.new"), std::nullopt);
}

} // namespace
