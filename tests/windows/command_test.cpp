#include "platform/command.h"

#include "platform/windows/own_executable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path fakeJava()
{
    return fs::path(ownExecutablePath()).parent_path() / L"fake_java.exe";
}

TEST(CaptureOutput, ReadsStandardErrorOfAProgramGivenByItsPath)
{
    // The fake runtime writes its banner to standard error, as java does.
    const std::string banner = captureOutput(fakeJava(), {"-version"});
    EXPECT_EQ(banner.rfind("openjdk version \"21.0.2\"", 0), 0u) << banner;
}

TEST(CaptureOutput, JoinsBothStreamsAndLongLines)
{
    const fs::path cmd = L"C:\\windows\\system32\\cmd.exe";
    const std::string longLine(300, 'x');
    EXPECT_EQ(captureOutput(cmd, {"/c", "echo first& echo " + longLine + " 1>&2& echo last"}),
              "first\r\n" + longLine + " \r\nlast\r\n");
}

TEST(CaptureOutput, ThrowsWhenTheProgramIsNotThere)
{
    try {
        captureOutput(fakeJava().parent_path() / L"no-such-java.exe", {"-version"});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Command execution failed");
    }
}

} // namespace
