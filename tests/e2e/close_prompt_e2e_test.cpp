// The window of a failed run waits for Enter on a console of the program's
// own. Under Wine, a terminal that only this program uses is such a console,
// as the one a double click gives on Windows. The Linux program, and every
// successful run, end by themselves.
#include "e2e/program_lines.h"
#include "e2e/served_release.h"
#include "e2e/up_to_date_install.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace test_support;

namespace {

const std::string PROMPT = "Press Enter to close this window.";

bool showsText(const std::string& output, const std::string& text)
{
    return visibleText(output).find(visibleText(text)) != std::string::npos;
}

// Whether the program's output shows the text within a minute.
bool showsSoon(RunningProgram& running, const std::string& text)
{
    waitUntil([&] { return showsText(running.outputSoFar(), text) || !running.running(); }, 60s);
    return showsText(running.outputSoFar(), text);
}

// Whether the program ends within the time.
bool endsWithin(RunningProgram& running, std::chrono::seconds time)
{
    return waitUntil([&] { return !running.running(); }, time);
}

TEST(ClosePrompt, AFailedRunWaitsForEnterOnlyOnAConsoleOfItsOwn)
{
    const struct {
        const char* name;
        void (*prepare)(Bootstrapper&);
        std::string lastError;
    } failures[] = {
        {"no Java", [](Bootstrapper& program) { program.removeJava(); }, MISSING_JAVA_ERRORS.back()},
        {"nothing installed, network down",
         [](Bootstrapper&) {
             serveRelease({"1.4.2"});
             setDown(true);
         },
         FIRST_INSTALL_FAILED},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        resetServer();
        Bootstrapper program;
        failure.prepare(program);
        const auto running = program.startOnTerminal();
        if (program.windows()) {
            ASSERT_TRUE(showsSoon(*running, failure.lastError + "\n" + program.seeLogLine() + "\n" + PROMPT))
                << running->outputSoFar();
            EXPECT_FALSE(endsWithin(*running, 2s)) << "the window closed without Enter";
            running->type("\r");
        }
        const auto result = running->wait(60s);
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_TRUE(showsText(result.out, failure.lastError + "\n" + program.seeLogLine())) << result.out;
        EXPECT_EQ(showsText(result.out, PROMPT), program.windows()) << result.out;
    }
    resetServer();
}

using ClosePromptAfterSuccess = UpToDateInstall;

TEST_F(ClosePromptAfterSuccess, ASuccessfulRunOnAConsoleOfItsOwnEndsByItself)
{
    const auto result = program.startOnTerminal()->wait(60s);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(showsText(result.out, BYE)) << result.out;
    EXPECT_FALSE(showsText(result.out, PROMPT)) << result.out;
}

} // namespace
