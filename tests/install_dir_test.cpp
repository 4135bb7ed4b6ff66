#include "platform/install_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The decision on an existing install folder, with the owners as each
// platform names them: uids on Linux, SIDs on Windows (where Wine has a
// single user, so only here are other owners seen).
TEST(FolderRefusal, TrustsOnlyTheUserAndTheSystem)
{
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::vector<std::string> windowsTrusted = {user, "S-1-5-18", "S-1-5-32-544"};
    const std::vector<std::string> linuxTrusted = {"1000", "0"};
    struct Case {
        const char* what;
        FolderAccess folder;
        const std::vector<std::string>& trusted;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"the user's", {user, false}, windowsTrusted, std::nullopt},
        {"SYSTEM's", {"S-1-5-18", false}, windowsTrusted, std::nullopt},
        {"the Administrators group's", {"S-1-5-32-544", false}, windowsTrusted, std::nullopt},
        {"another user's",
         {"S-1-5-21-1004336348-1177238915-682003330-1002", false},
         windowsTrusted,
         "another user owns it"},
        {"the Users group's", {"S-1-5-32-545", false}, windowsTrusted, "another user owns it"},
        {"no owner told", {"", false}, windowsTrusted, "another user owns it"},
        {"a uid's own", {"1000", false}, linuxTrusted, std::nullopt},
        {"root's", {"0", false}, linuxTrusted, std::nullopt},
        {"another uid's", {"1001", false}, linuxTrusted, "another user owns it"},
        {"a uid's own that every user can write to", {"1000", true}, linuxTrusted, "every user can write to it"},
        {"another's that every user can write to", {"1001", true}, linuxTrusted, "another user owns it"},
    };
    for (const Case& c : cases) EXPECT_EQ(folderRefusal(c.folder, c.trusted), c.refusal) << c.what;
}

TEST(PrepareInstallFolder, RefusesAPathThatIsNotAbsolute)
{
    for (const char* path : {"Kelvra_Launcher", ".local/share/Kelvra_Launcher", ""})
        EXPECT_EQ(prepareInstallFolder(path), "not an absolute path") << path;
    EXPECT_FALSE(std::filesystem::exists("Kelvra_Launcher"));
}

} // namespace
