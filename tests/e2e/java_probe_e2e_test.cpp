// The Java runtime probe of whole runs, against fake runtimes on the search path.
#include "e2e/program_lines.h"
#include "e2e/up_to_date_install.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

class JavaProbe : public UpToDateInstall {
protected:
    void expectMissingJava(const ProgramResult& result)
    {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, "Checking java..."}));
        EXPECT_EQ(linesOf(result.err), program.errorLines(MISSING_JAVA_ERRORS));
        EXPECT_TRUE(requestLog().empty());
        EXPECT_FALSE(program.launchLogged());
    }

    // Whether a fake runtime of the search path, or a copy it left, still
    // runs: it adds to its heartbeat file every tenth of a second.
    bool stillRuns() const
    {
        const fs::path heartbeat = program.binDir() / "heartbeat";
        const auto size = [&] { return fs::exists(heartbeat) ? fs::file_size(heartbeat) : 0; };
        const auto before = size();
        return waitUntil([&] { return size() != before; }, std::chrono::seconds(1));
    }
};

TEST_F(JavaProbe, AcceptsAnyRuntimeThatNamesItself)
{
    const struct {
        const char* name;
        std::string banner;
    } banners[] = {
        {"OpenJDK", "openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment (build 17.0.15+6)\n"},
        {"old Oracle", "java version \"1.8.0_391\"\nJava(TM) SE Runtime Environment (build 1.8.0_391-b13)\n"},
        {"long lines", std::string(300, '#') + " openjdk " + std::string(300, '#') + "\n"},
    };
    for (const auto& banner : banners) {
        program.setJavaBanner(banner.banner);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << banner.name << result.err;
        EXPECT_EQ(linesOf(result.out).back(), "Cya!") << banner.name;
    }
}

TEST_F(JavaProbe, RefusesBannersWithoutTheSearchedWords)
{
    for (const std::string banner : {"", "OpenJDK 64-Bit Server VM (build 21.0.2+13)\n", "Java HotSpot(TM)\n"}) {
        program.setJavaBanner(banner);
        expectMissingJava(program.run());
    }
}

TEST_F(JavaProbe, NoRuntimeAtAllStopsBeforeAnyRequest)
{
    program.removeJava();
    expectMissingJava(program.run());
    if (!program.windows()) {
        EXPECT_EQ(program.browserAddress(), "https://download.oracle.com/java/21/latest/jdk-21_linux-x64_bin.tar.gz");
    }
}

// A runtime whose -version never ends is ended once its time is up, and
// counts as none: the run says that no Java is there, or goes on to the next
// runtime. Its log names the runtime that did not answer.
TEST_F(JavaProbe, ARuntimeThatNeverAnswersIsEndedAndPassedOver)
{
    program.setJavaDelay(3600);
    expectMissingJava(program.run());
    EXPECT_FALSE(stillRuns());
    const std::string hung = program.nativePath(program.binDir() / (program.windows() ? "java.exe" : "java"));
    EXPECT_EQ(program.logged("java"), hung + " did not answer -version within 10000 ms; ended, and passed over");

    const fs::path home = program.installRuntime("jdk-21-answering", "openjdk version \"21.0.2\" 2024-01-16\n");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(program.launchesIn(home / "bin").size(), 1u);
    EXPECT_FALSE(stillRuns());
}

// A runtime that answers but leaves a process behind that holds its output
// open: the answer is taken when the runtime ends, and what it left is ended.
TEST_F(JavaProbe, WhatARuntimeLeavesBehindIsNotWaitedForAndIsEnded)
{
    writeFile(program.binDir() / "java-leaves-child", "");
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, LAUNCH, BYE}));
    EXPECT_EQ(program.launches().size(), 1u);
    EXPECT_FALSE(stillRuns());
}

} // namespace
