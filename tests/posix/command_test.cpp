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
    std::string script;
    std::string expected;
};

void PrintTo(const CommandCase& commandCase, std::ostream* out)
{
    *out << commandCase.name;
}

class CaptureOutput : public testing::TestWithParam<CommandCase> {};

TEST_P(CaptureOutput, CollectsBothStreams)
{
    EXPECT_EQ(captureOutput("/bin/sh", {"-c", GetParam().script}), GetParam().expected);
}

const std::string LONG_LINE(300, 'a');
const std::string EXACT_BUFFER_LINE(127, 'b');

INSTANTIATE_TEST_SUITE_P(Cases, CaptureOutput, testing::Values(
    CommandCase{"LongLines", "printf '%s\\n%s\\n' " + LONG_LINE + " " + EXACT_BUFFER_LINE,
                LONG_LINE + "\n" + EXACT_BUFFER_LINE + "\n"},
    CommandCase{"NoFinalLineEnd", "printf 'one\\ntwo'", "one\ntwo"},
    CommandCase{"NoOutput", "true", ""},
    CommandCase{"StandardErrorToo", "echo err >&2", "err\n"},
    CommandCase{"BothStreamsInOrder", "echo out; echo err >&2; echo out", "out\nerr\nout\n"},
    CommandCase{"ArgumentsReachTheProgramUnchanged", "printf '%s|' \"$0\" '$HOME;x' \"a b\"", "/bin/sh|$HOME;x|a b|"},
    CommandCase{"ExitStatusIgnored", "echo out; exit 3", "out\n"},
    CommandCase{"NoInput", "cat; echo done", "done\n"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A program that writes without end past the limit: the limit's worth is
// kept, and the program still runs to its end.
TEST(CaptureOutputLimit, KeepsAtMostTheLimit)
{
    const std::string output = captureOutput("/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' x; echo end >&2"});
    EXPECT_EQ(output, std::string(OUTPUT_LIMIT, 'x'));
}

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

TEST(CaptureOutputFailure, ThrowsWhenTheProgramCannotBeStarted)
{
    for (const char* program : {"/nonexistent/java", "/etc/hostname", "/tmp"}) {
        try {
            captureOutput(program, {"-version"});
            ADD_FAILURE() << "no exception for " << program;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Command execution failed") << program;
        }
    }
    const NoFreeDescriptors limit;
    EXPECT_THROW(captureOutput("/bin/echo", {"out"}), std::runtime_error);
}

} // namespace
