// The Java runtime probe of whole runs, against fake runtimes on the search path.
#include "e2e/up_to_date_install.h"
#include "e2e/program_lines.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

class JavaProbe : public UpToDateInstall {
protected:
    void expectMissingJava(const ProgramResult& result)
    {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, "Checking java..."}));
        EXPECT_EQ(linesOf(result.err), MISSING_JAVA_ERRORS);
        EXPECT_TRUE(requestLog().empty());
        EXPECT_FALSE(program.launchLogged());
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

} // namespace
