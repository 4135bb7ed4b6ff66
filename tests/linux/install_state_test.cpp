#include "launcher/install/install_state.h"

#include "linux/scoped_environment.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The jar is opened as it is at its name when it is to start: the folder
// may have changed since its state was read. Only a regular file of the
// user's or the system's starts, never what a link leads to.
TEST(JarStart, OnlyARegularFileOfATrustedOwnerStarts)
{
    const test_support::TempDir java;
    fs::create_directories(java.path() / "bin");
    test_support::writeFile(java.path() / "bin" / "java", "");
    test_support::writeFile(java.path() / "release", "JAVA_VERSION=\"17\"\n");
    const ScopedEnvironment home("JAVA_HOME", java.path().native());

    struct Case {
        const char* what;
        std::function<void(const fs::path& jar)> swap; // what becomes of the jar after the state was read
        bool starts;
        bool needsRoot = false; // to give a file to another user
    };
    const Case cases[] = {
        {"the jar as it was", [](const fs::path&) {}, true},
        {"a link to a jar",
         [](const fs::path& jar) {
             fs::rename(jar, jar.parent_path().parent_path() / "elsewhere.jar");
             fs::create_symlink(jar.parent_path().parent_path() / "elsewhere.jar", jar);
         },
         false},
        {"a folder",
         [](const fs::path& jar) {
             fs::remove(jar);
             fs::create_directory(jar);
         },
         false},
        {"another user's jar", [](const fs::path& jar) { EXPECT_EQ(chown(jar.c_str(), 65534, 65534), 0); }, false,
         true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        const test_support::TempDir temp;
        const fs::path folder = temp.path() / "Kelvra_Launcher";
        const fs::path jar = folder / "kelvralauncher_1.2.3.jar";
        fs::create_directories(folder);
        test_support::writeFile(jar, "jar");
        const auto state = readInstallState(folder);
        ASSERT_TRUE(state);
        c.swap(jar);
        JavaRuntimes runtimes;
        const auto start = chooseStart(*state, runtimes);
        EXPECT_EQ(start ? "starts" : describe(start.failure()),
                  c.starts ? "starts" : "the jar is not a regular file of this user's or the system's: " + jar.native())
            << c.what;
    }
}

} // namespace
