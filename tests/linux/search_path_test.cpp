/*
 * Checks findOnSearchPath against PATH values built from temporary folders. A test lays out its
 * files first, then sets PATH through a ScopedEnvironment, which puts the old value back when its
 * scope ends. The result is compared with a full path, or with an empty path where nothing
 * qualifies.
 */
#include "platform/search_path.h"

#include "linux/scoped_environment.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class SearchPath : public testing::Test {
protected:
    fs::path folder(const char* name) const { return temp_.path() / name; }
    void put(const char* folderName, const char* file, fs::perms perms = fs::perms::owner_all)
    {
        fs::create_directories(folder(folderName));
        test_support::writeFile(folder(folderName) / file, "#!/bin/sh\n");
        fs::permissions(folder(folderName) / file, perms);
    }

    test_support::TempDir temp_;
};

TEST_F(SearchPath, TakesTheFirstFolderThatHoldsTheProgram)
{
    put("a", "java", fs::perms::owner_read);      // not executable
    fs::create_directories(folder("b") / "java"); // a folder is no program
    put("c", "java");
    put("d", "java");
    // The "::" leaves an empty entry before c, which must not end the search; c stands before d,
    // so its java wins.
    const ScopedEnvironment path("PATH", folder("a").native() + ":" + folder("b").native() + "::" + folder("c").native()
                                             + ":" + folder("d").native());
    EXPECT_EQ(findOnSearchPath("java"), folder("c") / "java");
    EXPECT_EQ(findOnSearchPath("javaw"), fs::path());
}

TEST_F(SearchPath, NeverLooksInTheCurrentFolderUnlessNamed)
{
    put("planted", "java");
    put("runtime", "java");
    // The current folder belongs to the whole process, so it is put back below; the checks are
    // EXPECTs, which do not leave the test before that.
    const fs::path before = fs::current_path();
    fs::current_path(folder("planted"));
    {
        // An empty entry and "." both mean the current folder to a shell.
        const ScopedEnvironment relative("PATH", ":.:planted:" + folder("runtime").native());
        EXPECT_EQ(findOnSearchPath("java"), folder("runtime") / "java");
    }
    {
        const ScopedEnvironment none("PATH", std::nullopt);
        EXPECT_EQ(findOnSearchPath("java"), fs::path());
    }
    fs::current_path(before);
}

} // namespace
