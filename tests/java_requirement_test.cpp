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
    EXPECT_EQ(readJavaRequirement(jar), std::nullopt);

    ASSERT_TRUE(recordJavaRequirement(jar, 21));
    EXPECT_EQ(readFile(dir.path() / "kelvralauncher_1.0.0.jar.java"), "21\n");
    EXPECT_EQ(readJavaRequirement(jar), 21);

    ASSERT_TRUE(recordJavaRequirement(jar, std::nullopt));
    EXPECT_FALSE(fs::exists(dir.path() / "kelvralauncher_1.0.0.jar.java"));
    EXPECT_EQ(readJavaRequirement(jar), std::nullopt);
}

TEST(JavaRequirement, ReleaseTexts)
{
    const struct {
        const char* text;
        std::optional<int> release;
    } cases[] = {
        {"21", 21}, {"8", 8}, {"100", 100}, {"021", std::nullopt}, {"0", std::nullopt}, {"1000", std::nullopt},
        {"-1", std::nullopt}, {"+21", std::nullopt}, {"21.0", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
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
    writeFile(dir.path() / "kelvralauncher_1.0.0.jar.java", "17\r\n");
    EXPECT_EQ(readJavaRequirement(jar), 17);
}

} // namespace
