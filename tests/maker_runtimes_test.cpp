// The maker's runtimes in the install folder: which one is the newest, and
// what goes once another is installed.
#include "launcher/java/maker_runtimes.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

using Names = std::vector<std::string>;

class MakerRuntimes : public ::testing::Test {
protected:
    // A name containing ".zip" becomes a file, so "21.0.5.zip.part.meta" is one too; other names
    // become folders with a bin folder inside.
    void make(const Names& names) const
    {
        for (const std::string& name : names) {
            if (name.find('.') == std::string::npos || name.rfind(".zip") == std::string::npos)
                fs::create_directories(folder / name / "bin");
            else
                writeFile(folder / name, name);
        }
    }

    TempDir scratch;
    // Initialised from scratch, so it must be declared after it. The folder itself is not created
    // here.
    const fs::path folder = scratch.path() / "runtimes";
};

TEST_F(MakerRuntimes, TheNewestIsTheHighestVersionOfAFolderNamedAsOne)
{
    // Nothing has made the folder yet: a missing one gives no runtime.
    EXPECT_FALSE(newestMakerRuntime(folder));
    // Versions compare as numbers: 21.0.10 beats 21.0.9, though it sorts lower as text. The higher
    // names do not count, for having four or two numbers, a leading zero or extra text.
    make({"21.0.9", "21.0.10", "9.0.99", "22.0.0.1", "022.0.0", "23.0", ".24.0.0.unpacking", "25.0.0.zip"});
    writeFile(folder / "26.0.0", "a file, not a runtime");
    const auto newest = newestMakerRuntime(folder);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "21.0.10");
    EXPECT_EQ(newest->home, folder / "21.0.10");
}

TEST_F(MakerRuntimes, AnInstallKeepsItselfTheOneBeforeAndItsArchiveOnly)
{
    make({"17.0.1", "21.0.4", "21.0.5", "21.0.6", "21.0.7", "21.0.4.zip", "21.0.5.zip", "21.0.6.zip", "21.0.7.zip",
          "21.0.5.zip.part", "21.0.5.zip.part.meta", ".21.0.3.unpacking", ".17.0.0.removing"});
    writeFile(folder / "notes.txt", "not the program's");
    removeOldMakerRuntimes(folder, "21.0.6");
    // 21.0.5 stays as the highest version below the installed 21.0.6. The newer 21.0.7 stays too,
    // but its archive goes.
    EXPECT_EQ(fileNames(folder), Names({"21.0.5", "21.0.6", "21.0.6.zip", "21.0.7", "notes.txt"}));
}

TEST_F(MakerRuntimes, ARuntimeVersionIsThreeNumbers)
{
    for (const char* version : {"21.0.5", "0.0.0", "123456789.1.2"}) EXPECT_TRUE(isRuntimeVersion(version)) << version;
    // The first number may have nine digits, as accepted above, but not ten.
    for (const char* version : {"21", "21.0", "21.0.5.1", "021.0.5", "21.0.5-ea", "21..5", "", "1234567890.0.0"})
        EXPECT_FALSE(isRuntimeVersion(version)) << version;
}

} // namespace
