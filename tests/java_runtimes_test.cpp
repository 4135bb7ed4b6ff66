/*
 * Checks how the release number of a Java runtime is read, from the banner it prints or from its
 * release file, and how meets() compares it with a requirement. Both readers give nullopt for text
 * they cannot read, and meets() lets that pass.
 */
#include "launcher/java/java_runtimes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(JavaRelease, OfBanners)
{
    // The first number counts, so 21.0.2 gives 21, but after a leading "1." it is the second:
    // 1.8.0_391 gives 8. Lines before the one with the version are skipped. The closing quote is
    // required, and a number of twelve digits, too large for a 32-bit int, is refused.
    const struct {
        std::string banner;
        std::optional<int> release;
    } cases[] = {
        {"openjdk version \"21.0.2\" 2024-01-16\nOpenJDK Runtime Environment (build 21.0.2+13)\n", 21},
        {"java version \"1.8.0_391\"\nJava(TM) SE Runtime Environment (build 1.8.0_391-b13)\n", 8},
        {"openjdk version \"17\" 2021-09-14\n", 17},
        {"openjdk version \"23-ea\" 2024-09-17\n", 23},
        {"java version \"17.0.12\" 2024-07-16 LTS\n", 17},
        {"openjdk version \"11.0.17\" 2022-10-18\n", 11},
        {"Picked up JAVA_TOOL_OPTIONS: -Xmx1g\nNOTE: Picked up JDK_JAVA_OPTIONS: -Dx=1\n"
         "openjdk version \"21.0.2\" 2024-01-16\n",
         21},
        {"java version \"1.7.0_80\"\n", 7},
        // Unreadable: they count as new enough elsewhere.
        {"openjdk 64-Bit Server VM\n", std::nullopt},
        {"openjdk version \"\"\n", std::nullopt},
        {"openjdk version \"abc\"\n", std::nullopt},
        {"openjdk version \"21.0.2\n", std::nullopt},
        {"openjdk version \"123456789012\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(javaReleaseOfBanner(c.banner), c.release) << c.banner;
}

TEST(JavaRelease, OfReleaseFiles)
{
    // The key must match whole, so JAVA_RUNTIME_VERSION does not stand in for JAVA_VERSION. The
    // last line may lack its line end.
    const struct {
        std::string content;
        std::optional<int> release;
    } cases[] = {
        {"IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"21.0.2\"\nJAVA_VERSION_DATE=\"2024-01-16\"\n", 21},
        {"JAVA_VERSION=\"1.8.0_391\"\r\nOS_NAME=\"Windows\"\r\n", 8},
        {"JAVA_VERSION=\"17\"\n", 17},
        {"JAVA_VERSION=\"23\"", 23},
        {"JAVA_RUNTIME_VERSION=\"21.0.2+13\"\nIMPLEMENTOR=\"GraalVM\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(javaReleaseOfReleaseFile(c.content), c.release) << c.content;
}

TEST(JavaRelease, AnUnknownReleaseMeetsAnyRequirement)
{
    // The first field stays empty because only the release matters; an equal release is enough.
    EXPECT_TRUE(meets({{}, 21}, 21));
    EXPECT_TRUE(meets({{}, 22}, 21));
    EXPECT_FALSE(meets({{}, 17}, 21));
    EXPECT_TRUE(meets({{}, std::nullopt}, 99));
}

} // namespace
