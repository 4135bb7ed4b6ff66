// Linux: the new file is renamed over the program's, and keeps its modes.
#include "platform/program_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

TEST(ProgramFilePosix, TheNewFileGetsTheProgramsModes)
{
    TempDir temp;
    const fs::path program = temp.path() / "program";
    const fs::path replacement = temp.path() / "program.new";
    writeFile(program, "old");
    writeFile(replacement, "new");
    const fs::perms modes = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(program, modes);
    fs::permissions(replacement, fs::perms::owner_read | fs::perms::owner_write);
    replaceRunningProgram(program, replacement);
    EXPECT_EQ(readFile(program), "new");
    EXPECT_EQ(fs::status(program).permissions(), modes);
    EXPECT_FALSE(fs::exists(temp.path() / "program.old"));
}

} // namespace
