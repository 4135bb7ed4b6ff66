#include "platform/command.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fcntl.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds LIMIT{10000};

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
    const CommandOutput answer = captureOutput("/bin/sh", {"-c", GetParam().script}, LIMIT);
    EXPECT_EQ(answer.output, GetParam().expected);
    EXPECT_TRUE(answer.ended);
}

const std::string LONG_LINE(300, 'a');
const std::string EXACT_BUFFER_LINE(127, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureOutput,
    testing::Values(CommandCase{"LongLines", "printf '%s\\n%s\\n' " + LONG_LINE + " " + EXACT_BUFFER_LINE,
                                LONG_LINE + "\n" + EXACT_BUFFER_LINE + "\n"},
                    CommandCase{"NoFinalLineEnd", "printf 'one\\ntwo'", "one\ntwo"},
                    CommandCase{"NoOutput", "true", ""}, CommandCase{"StandardErrorToo", "echo err >&2", "err\n"},
                    CommandCase{"BothStreamsInOrder", "echo out; echo err >&2; echo out", "out\nerr\nout\n"},
                    CommandCase{"ArgumentsReachTheProgramUnchanged", "printf '%s|' \"$0\" '$HOME;x' \"a b\"",
                                "/bin/sh|$HOME;x|a b|"},
                    CommandCase{"ExitStatusIgnored", "echo out; exit 3", "out\n"},
                    CommandCase{"NoInput", "cat; echo done", "done\n"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A program that writes without end past the limit: the limit's worth is
// kept, and the program still runs to its end.
TEST(CaptureOutputLimit, KeepsAtMostTheLimit)
{
    const CommandOutput answer =
        captureOutput("/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' x; echo end >&2"}, LIMIT);
    EXPECT_EQ(answer.output, std::string(OUTPUT_LIMIT, 'x'));
    EXPECT_TRUE(answer.ended);
}

// Whether the process still runs: ended, it may wait as a zombie until its
// new parent reaps it.
bool processRuns(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto nameEnd = text.rfind(')');
    return !pid.empty() && nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] != 'Z';
}

// A program that does not end within the limit is ended, with what it
// started; what it wrote by then is kept. One that ends is not waited for
// beyond its end, though what it started holds its output open: that is
// ended too.
TEST(CaptureOutputLimit, EndsTheProgramAndAllItStarted)
{
    const struct {
        const char* what;
        const char* script;
        std::chrono::milliseconds limit;
        bool ended;
    } cases[] = {
        {"never ends", "sleep 3600 & echo $!; echo partial >&2; wait", std::chrono::milliseconds(300), false},
        {"leaves a process holding its output", "sleep 3600 & echo $!; echo done >&2", LIMIT, true},
    };
    for (const auto& c : cases) {
        const CommandOutput answer = captureOutput("/bin/sh", {"-c", c.script}, c.limit);
        EXPECT_EQ(answer.ended, c.ended) << c.what;
        const std::string pid = answer.output.substr(0, answer.output.find('\n'));
        EXPECT_EQ(answer.output, pid + "\n" + (c.ended ? "done" : "partial") + "\n") << c.what;
        EXPECT_TRUE(test_support::waitUntil([&] { return !processRuns(pid); }, std::chrono::seconds(5)))
            << c.what << ": " << pid << " still runs";
    }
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
            captureOutput(program, {"-version"}, LIMIT);
            ADD_FAILURE() << "no exception for " << program;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Command execution failed") << program;
        }
    }
    const NoFreeDescriptors limit;
    EXPECT_THROW(captureOutput("/bin/echo", {"out"}, LIMIT), std::runtime_error);
}

} // namespace
