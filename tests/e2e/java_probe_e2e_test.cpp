// The Java runtime probe of whole runs, against fake runtimes on the search path.
#include "e2e/bootstrapper.h"

#include <gtest/gtest.h>

using namespace test_support;
using Lines = std::vector<std::string>;

namespace {

const std::string START = "Starting application...";
const std::string REAP = "Getting rid of existing instances...";
const Lines MISSING_JAVA_ERRORS = {"ERROR: Java not found. You need to install Java 21 to run the launcher.",
                                   "Opening Java download page in your browser..."};

class JavaProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        serve("/launcher/latest.json", R"({"version": "1.0.0", "url": "u"})");
        program.installJar("1.0.0", makeZip());
    }
    void TearDown() override { resetServer(); }

    void expectMissingJava(const ProgramResult& result)
    {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, "Checking java..."}));
        EXPECT_EQ(linesOf(result.err), MISSING_JAVA_ERRORS);
        EXPECT_TRUE(requestLog().empty());
        EXPECT_TRUE(program.launches(0).empty());
    }

    Bootstrapper program;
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

} // namespace
