#include "platform/command.h"

#include "platform/linux/spawn_detached.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

// Processes the program started that left its process group for a session
// of their own, as a runtime's child that calls setsid: each script starts
// them, prints their ids once they run, and ends or runs past the limit.
// They are ended with it and reaped by this process, which they were handed
// to, by the time the run returns.
TEST(CaptureOutputLimit, EndsWhatItStartedInASessionOfItsOwn)
{
    const test_support::TempDir folder;
    const std::string ids = (folder.path() / "ids").string();
    const std::string printIds = "until [ -s " + ids + " ]; do sleep 0.01; done; cat " + ids;
    const struct {
        const char* what;
        std::string script;
        std::chrono::milliseconds limit;
        bool ended;
    } cases[] = {
        {"ends, leaving one behind", "setsid sh -c 'echo $$ > " + ids + "; exec sleep 3600' & " + printIds, LIMIT,
         true},
        {"runs past the limit", "setsid sh -c 'echo $$ > " + ids + "; exec sleep 3600' & " + printIds + "; sleep 3600",
         std::chrono::milliseconds(1000), false},
        {"leaves one behind that started one of its own",
         "setsid sh -c 'sleep 3600 & echo $$ $! > " + ids + "; wait' & " + printIds, LIMIT, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(ids);
        const CommandOutput answer = captureOutput("/bin/sh", {"-c", c.script}, c.limit);
        EXPECT_EQ(answer.ended, c.ended) << c.what;
        std::istringstream printed(answer.output);
        int count = 0;
        for (pid_t pid = 0; printed >> pid; ++count)
            EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << c.what << ": " << pid << " is still there";
        EXPECT_GT(count, 0) << c.what << ": " << answer.output;
    }
}

// Only the run's own: a process this one started before, as the launcher
// started detached, is neither ended nor reaped, and this process is no
// subreaper after the run.
TEST(CaptureOutput, LeavesTheOtherChildrenOfThisProcessAlone)
{
    const auto earlier = spawnProgram("/bin/sleep", {"3600"}, {});
    ASSERT_TRUE(earlier);
    const CommandOutput answer = captureOutput("/bin/sh", {"-c", "setsid sleep 3600 & echo started"}, LIMIT);
    EXPECT_EQ(answer.output, "started\n");
    EXPECT_EQ(waitpid(*earlier, nullptr, WNOHANG), 0) << "the earlier process was ended or reaped";
    int subreaper = -1;
    prctl(PR_GET_CHILD_SUBREAPER, reinterpret_cast<unsigned long>(&subreaper), 0, 0, 0);
    EXPECT_EQ(subreaper, 0);
    kill(*earlier, SIGKILL);
    waitpid(*earlier, nullptr, 0);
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
