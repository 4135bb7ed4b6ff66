#include "platform/install_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const char* const FOREIGN = "another user owns it";
const char* const EVERYONE = "every user can write to it";
const char* const GROUP = "other users of its group can write to it";

// The decisions on a folder on the way to the install folder, and on the
// install folder itself, with the owners as each platform names them: uids
// on Linux, SIDs on Windows (where Wine has a single user, so only here are
// other owners seen).
TEST(FolderRefusal, TrustsOnlyTheUserAndTheSystem)
{
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const TrustedOwners onWindows = {user, {"S-1-5-18", "S-1-5-32-544"}};
    const TrustedOwners onLinux = {"1000", {"0"}};
    struct Case {
        const char* what;
        FolderAccess folder;
        const TrustedOwners& trusted;
        std::optional<std::string> onTheWay;
        std::optional<std::string> itself;
    };
    const Case cases[] = {
        {"the user's", {user}, onWindows, std::nullopt, std::nullopt},
        {"SYSTEM's", {"S-1-5-18"}, onWindows, std::nullopt, std::nullopt},
        {"the Administrators group's", {"S-1-5-32-544"}, onWindows, std::nullopt, std::nullopt},
        {"another user's", {"S-1-5-21-1004336348-1177238915-682003330-1002"}, onWindows, FOREIGN, FOREIGN},
        {"the Users group's", {"S-1-5-32-545"}, onWindows, FOREIGN, FOREIGN},
        {"no owner told", {""}, onWindows, FOREIGN, FOREIGN},
        {"a uid's own", {"1000"}, onLinux, std::nullopt, std::nullopt},
        {"root's", {"0"}, onLinux, std::nullopt, std::nullopt},
        {"another uid's", {"1001"}, onLinux, FOREIGN, FOREIGN},
        {"a uid's own that every user can write to", {"1000", true}, onLinux, EVERYONE, EVERYONE},
        {"another's that every user can write to", {"1001", true}, onLinux, FOREIGN, FOREIGN},
        // The user's own is made private; one of the system's cannot be.
        {"a uid's own that its group can write to", {"1000", false, true}, onLinux, GROUP, std::nullopt},
        {"root's that its group can write to", {"0", false, true}, onLinux, GROUP, GROUP},
        // As /tmp: no one can rename or remove what is not theirs.
        {"root's, sticky, that every user can write to", {"0", true, true, true}, onLinux, std::nullopt, EVERYONE},
        {"root's, sticky, that its group can write to", {"0", false, true, true}, onLinux, std::nullopt, GROUP},
        {"a uid's own, sticky, that every user can write to", {"1000", true, false, true}, onLinux, EVERYONE, EVERYONE},
        {"another's, sticky", {"1001", true, false, true}, onLinux, FOREIGN, FOREIGN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wayFolderRefusal(c.folder, c.trusted), c.onTheWay) << c.what;
        EXPECT_EQ(installFolderRefusal(c.folder, c.trusted), c.itself) << c.what;
    }
}

TEST(PrepareInstallFolder, RefusesAPathThatIsNotAbsolute)
{
    for (const char* path : {"Kelvra_Launcher", ".local/share/Kelvra_Launcher", ""}) {
        const auto refused = prepareInstallFolder(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->folder, path);
        EXPECT_EQ(refused->reason, "not an absolute path") << path;
    }
    EXPECT_FALSE(std::filesystem::exists("Kelvra_Launcher"));
}

} // namespace
