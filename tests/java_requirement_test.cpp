/*
 * Checks the Java release a jar asks for: how it is parsed, stored and put into a download
 * address. The requirement lives in a side file named like the jar with ".java" added, which
 * recordJavaRequirement writes or deletes and readJavaRequirement reads. Whatever cannot be read
 * counts as no requirement.
 */
#include "launcher/java/java_requirement.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

TEST(JavaRequirement, IsRecordedBesideTheJarAndReadBack)
{
    TempDir dir;
    const fs::path jar = dir.path() / "kelvralauncher_1.0.0.jar";
    // The jar itself is not created in this test: the side file alone decides.
    EXPECT_EQ(readJavaRequirement(jar), std::nullopt);

    ASSERT_TRUE(recordJavaRequirement(jar, 21));
    EXPECT_EQ(readFile(dir.path() / "kelvralauncher_1.0.0.jar.java"), "21\n");
    EXPECT_EQ(readJavaRequirement(jar), 21);

    // Recording no requirement deletes the file, so an earlier 21 cannot live on.
    ASSERT_TRUE(recordJavaRequirement(jar, std::nullopt));
    EXPECT_FALSE(fs::exists(dir.path() / "kelvralauncher_1.0.0.jar.java"));
    EXPECT_EQ(readJavaRequirement(jar), std::nullopt);
}

TEST(JavaRequirement, ReleaseTexts)
{
    // A release is one to three plain digits without a leading zero: 100 passes, while 1000, 021
    // and 0 do not.
    const struct {
        const char* text;
        std::optional<int> release;
    } cases[] = {
        {"21", 21},
        {"8", 8},
        {"100", 100},
        {"021", std::nullopt},
        {"0", std::nullopt},
        {"1000", std::nullopt},
        {"-1", std::nullopt},
        {"+21", std::nullopt},
        {"21.0", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseJavaRelease(c.text), c.release) << c.text;
}

TEST(JavaRequirement, AnUnreadableRecordIsNoRequirement)
{
    TempDir dir;
    const fs::path jar = dir.path() / "kelvralauncher_1.0.0.jar";
    for (const char* content : {"", "abc\n", "21 22\n", "12345678\n"}) {
        writeFile(dir.path() / "kelvralauncher_1.0.0.jar.java", content);
        EXPECT_EQ(readJavaRequirement(jar), std::nullopt) << content;
    }
    // A Windows line end is accepted as well as the "\n" that is written.
    writeFile(dir.path() / "kelvralauncher_1.0.0.jar.java", "17\r\n");
    EXPECT_EQ(readJavaRequirement(jar), 17);
}

TEST(JavaRequirement, TheDownloadPageNamesTheRelease)
{
    // Each complete {release} is replaced, so three in a row with 100 give 100100100. The match is
    // exact: an unclosed or capitalised placeholder stays as it is.
    const struct {
        const char* address;
        int release;
        const char* page;
    } cases[] = {
        {"https://download.oracle.com/java/{release}/latest/jdk-{release}_linux-x64_bin.tar.gz", 21,
         "https://download.oracle.com/java/21/latest/jdk-21_linux-x64_bin.tar.gz"},
        {"https://download.oracle.com/java/{release}/latest/jdk-{release}_windows-x64_bin.exe", 25,
         "https://download.oracle.com/java/25/latest/jdk-25_windows-x64_bin.exe"},
        {"https://adoptium.example/temurin/releases/?version={release}", 8,
         "https://adoptium.example/temurin/releases/?version=8"},
        {"https://java.example/{release}{release}{release}", 100, "https://java.example/100100100"},
        {"https://java.example/{release", 21, "https://java.example/{release"},
        {"https://java.example/{Release}/release}", 21, "https://java.example/{Release}/release}"},
    };
    for (const auto& c : cases) EXPECT_EQ(javaDownloadPage(c.address, c.release), c.page) << c.address;
}

} // namespace
