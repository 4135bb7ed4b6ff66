/*
 * Checks the naming rule for launcher jars in both directions: from a file name to its version,
 * and from a directory and a version to a path.
 */
#include "launcher/install/jar_name.h"

#include <gtest/gtest.h>

namespace {

TEST(LauncherJarName, MatchesPrefixVersionSuffixExactly)
{
    // The version needs at least one character but no digits, so "x" passes. Prefix and suffix are
    // case-sensitive, and nothing may follow the suffix.
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {"kelvralauncher_1.2.3.jar", true},
        {"kelvralauncher_abc.jar", true},
        {"kelvralauncher_x.jar", true},
        {"kelvralauncher_.jar", false},
        {"kelvralauncher_1.2.3.JAR", false},
        {"Kelvralauncher_1.2.3.jar", false},
        {"kelvralauncher_1.2.3.jar.part", false},
        {"kelvralauncher.jar", false},
        {"launcher_1.2.3.jar", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLauncherJarName(c.name), c.matches) << c.name;
}

TEST(LauncherJarName, VersionIsTheTextBetweenPrefixAndSuffix)
{
    // The version comes back as plain text, so "abc" is as good here as "1.4.2".
    EXPECT_EQ(launcherJarVersion("kelvralauncher_1.4.2.jar"), "1.4.2");
    EXPECT_EQ(launcherJarVersion("kelvralauncher_abc.jar"), "abc");
}

TEST(LauncherJarName, PathJoinsInstallDirAndName)
{
    const std::filesystem::path dir = std::filesystem::u8path(u8"profile/jos\u00e9/Kelvra_Launcher");
    EXPECT_EQ(launcherJarPath(dir, "1.4.2"), dir / "kelvralauncher_1.4.2.jar");
}

} // namespace
