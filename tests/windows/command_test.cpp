#include "platform/command.h"

#include "platform/windows/own_executable.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds LIMIT{10000};

fs::path fakeJava()
{
    return fs::path(ownExecutablePath()).parent_path() / L"fake_java.exe";
}

TEST(CaptureOutput, ReadsStandardErrorOfAProgramGivenByItsPath)
{
    // The fake runtime writes its banner to standard error, as java does.
    const std::string banner = captureOutput(fakeJava(), {"-version"}, LIMIT).output;
    EXPECT_EQ(banner.rfind("openjdk version \"21.0.2\"", 0), 0u) << banner;
}

TEST(CaptureOutput, JoinsBothStreamsAndLongLines)
{
    const fs::path cmd = L"C:\\windows\\system32\\cmd.exe";
    const std::string longLine(300, 'x');
    EXPECT_EQ(captureOutput(cmd, {"/c", "echo first& echo " + longLine + " 1>&2& echo last"}, LIMIT).output,
              "first\r\n" + longLine + " \r\nlast\r\n");
}

// Whether the fake runtime, or a copy it left, still runs: it adds to its
// heartbeat file every tenth of a second.
bool fakeStillRuns()
{
    const fs::path heartbeat = fakeJava().parent_path() / L"heartbeat";
    const auto size = [&] { return fs::exists(heartbeat) ? fs::file_size(heartbeat) : 0; };
    const auto before = size();
    return test_support::waitUntil([&] { return size() != before; }, std::chrono::seconds(1));
}

// A runtime that does not answer within the limit is ended with the copy of
// itself it started; one that answers is not waited for beyond its end,
// though that copy holds its output open, and the copy is ended too.
TEST(CaptureOutput, EndsTheProgramAndAllItStarted)
{
    const fs::path folder = fakeJava().parent_path();
    test_support::writeFile(folder / L"java-leaves-child", "");
    for (const bool answers : {false, true}) {
        if (!answers) test_support::writeFile(folder / L"java-sleep", "3600");
        const CommandOutput answer =
            captureOutput(fakeJava(), {"-version"}, std::chrono::milliseconds(answers ? 10000 : 1000));
        fs::remove(folder / L"java-sleep");
        EXPECT_EQ(answer.ended, answers);
        EXPECT_EQ(answer.output.rfind("openjdk version \"21.0.2\"", 0), answers ? 0u : std::string::npos)
            << answer.output;
        EXPECT_FALSE(fakeStillRuns()) << (answers ? "answering" : "silent");
    }
    fs::remove(folder / L"java-leaves-child");
}

TEST(CaptureOutput, ThrowsWhenTheProgramIsNotThere)
{
    try {
        captureOutput(fakeJava().parent_path() / L"no-such-java.exe", {"-version"}, LIMIT);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Command execution failed");
    }
}

} // namespace
