/*
 * Checks the id kept in a file in the install folder: made on first use, returned unchanged
 * afterwards, and replaced when the file holds something else than 32 hex digits.
 */
#include "launcher/install/install_id.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

TEST(InstallId, IsMadeOnceAndKept)
{
    TempDir folder;
    // Neither folder exists yet, so making the id has to create both.
    const fs::path install = folder.path() / "profile" / "install";
    const auto made = installId(install);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 32u);
    EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos) << *made;
    EXPECT_EQ(readFile(install / "install-id"), *made);
    EXPECT_EQ(*installId(install), *made);
    EXPECT_NE(*installId(folder.path() / "another"), *made);
}

TEST(InstallId, ReplacesARecordThatIsNoId)
{
    // Too short, a g as the last of 32 characters, and 33 digits are all refused.
    for (const std::string record :
         {"", "0123", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef0"}) {
        TempDir folder;
        writeFile(folder.path() / "install-id", record);
        const auto id = installId(folder.path());
        ASSERT_TRUE(id);
        EXPECT_NE(*id, record);
        EXPECT_EQ(readFile(folder.path() / "install-id"), *id) << record;
    }
    TempDir folder;
    // Capitals and a line end are accepted; the id comes back without the line end.
    writeFile(folder.path() / "install-id", "0123456789ABCDEF0123456789abcdef\n");
    EXPECT_EQ(*installId(folder.path()), "0123456789ABCDEF0123456789abcdef");
}

} // namespace
