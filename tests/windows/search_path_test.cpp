#include "platform/search_path.h"

#include "support/test_support.h"
#include "windows/scoped_search_path.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Folders a to d, each holding what the test puts there; the current folder
// and the program's own folder hold a planted java.exe too.
class SearchPath : public testing::Test {
protected:
    fs::path folder(const char* name) const { return temp_.path() / name; }
    void put(const char* folderName, const char* file)
    {
        fs::create_directories(folder(folderName));
        test_support::writeFile(folder(folderName) / file, "program");
    }

    test_support::TempDir temp_;
};

TEST_F(SearchPath, TakesTheFirstFolderThatHoldsTheProgram)
{
    put("b", "java.exe");
    put("c", "java.exe");
    fs::create_directories(folder("a") / "java.exe"); // a folder is no program
    const ScopedSearchPath path(folder("a").native() + L";;\"" + folder("b").native() + L"\";" + folder("c").native());
    EXPECT_EQ(findOnSearchPath("java.exe"), folder("b") / "java.exe");
    EXPECT_EQ(findOnSearchPath("javaw.exe"), fs::path());
}

TEST_F(SearchPath, NeverLooksInTheCurrentFolderUnlessNamed)
{
    put("planted", "java.exe");
    put("runtime", "java.exe");
    const fs::path before = fs::current_path();
    fs::current_path(folder("planted"));
    {
        const ScopedSearchPath relative(L".;planted;" + folder("runtime").native());
        EXPECT_EQ(findOnSearchPath("java.exe"), folder("runtime") / "java.exe");
    }
    {
        const ScopedSearchPath none(L"");
        EXPECT_EQ(findOnSearchPath("java.exe"), fs::path());
    }
    fs::current_path(before);
}

} // namespace
