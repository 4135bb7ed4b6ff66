#include "platform/install_dir.h"

#include "posix/scoped_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

struct Environment {
    const char* name;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected;
};

void PrintTo(const Environment& environment, std::ostream* out)
{
    *out << environment.name;
}

class InstallDirectory : public testing::TestWithParam<Environment> {};

TEST_P(InstallDirectory, FollowsTheEnvironment)
{
    const ScopedEnvironment dataHome("XDG_DATA_HOME", GetParam().dataHome);
    const ScopedEnvironment home("HOME", GetParam().home);
    EXPECT_EQ(installDirectory().native(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallDirectory, testing::Values(
    Environment{"AbsoluteDataHome", "/srv/data", "/home/anna", "/srv/data/Kelvra_Launcher"},
    Environment{"RelativeDataHome", "data", "/home/anna", "/home/anna/.local/share/Kelvra_Launcher"},
    Environment{"EmptyDataHome", "", "/home/anna", "/home/anna/.local/share/Kelvra_Launcher"},
    Environment{"NoDataHome", std::nullopt, "/home/anna", "/home/anna/.local/share/Kelvra_Launcher"},
    Environment{"NonAsciiHome", std::nullopt, "/home/m\xc3\xbcller", "/home/m\xc3\xbcller/.local/share/Kelvra_Launcher"},
    Environment{"NonAsciiDataHome", "/daten/j\xc3\xb6rg", "/home/anna", "/daten/j\xc3\xb6rg/Kelvra_Launcher"}),
    [](const testing::TestParamInfo<Environment>& info) { return std::string(info.param.name); });

// Without a usable $HOME the home folder comes from the password database.
TEST(InstallDirectoryWithoutHome, UsesThePasswordDatabase)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string expected = std::string(user->pw_dir) + "/.local/share/Kelvra_Launcher";

    const ScopedEnvironment dataHome("XDG_DATA_HOME", std::nullopt);
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnvironment scopedHome("HOME", home);
        EXPECT_EQ(installDirectory().native(), expected) << "HOME " << (home ? "empty" : "unset");
    }
}

} // namespace
