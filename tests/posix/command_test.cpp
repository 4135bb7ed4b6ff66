#include "platform/command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct CommandCase {
    const char* name;
    std::string command;
    std::string expected;
};

void PrintTo(const CommandCase& commandCase, std::ostream* out)
{
    *out << commandCase.name;
}

class RunCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(RunCommand, CollectsStandardOutput)
{
    EXPECT_EQ(runCommand(GetParam().command), GetParam().expected);
}

const std::string LONG_LINE(300, 'a');
const std::string EXACT_BUFFER_LINE(127, 'b');

INSTANTIATE_TEST_SUITE_P(Cases, RunCommand, testing::Values(
    CommandCase{"LongLines", "printf '%s\\n%s\\n' " + LONG_LINE + " " + EXACT_BUFFER_LINE,
                LONG_LINE + "\n" + EXACT_BUFFER_LINE + "\n"},
    CommandCase{"NoFinalLineEnd", "printf 'one\\ntwo'", "one\ntwo"},
    CommandCase{"NoOutput", "true", ""},
    CommandCase{"StandardErrorLeftOut", "echo out; echo err >&2", "out\n"},
    CommandCase{"StandardErrorRedirected", "sh -c 'echo err >&2' 2>&1", "err\n"},
    CommandCase{"BothStreamsJoined", "(echo out; echo err >&2) 2>&1", "out\nerr\n"},
    CommandCase{"ExitStatusIgnored", "echo out; exit 3", "out\n"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Lowers the limit of open files to what is open now, so no pipe can be made.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = open("/dev/null", O_RDONLY);
        close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
};

TEST(RunCommandFailure, ThrowsWhenTheCommandCannotBeStarted)
{
    const NoFreeDescriptors limit;
    try {
        runCommand("echo out");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Command execution failed");
    }
}

} // namespace
