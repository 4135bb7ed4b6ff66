#include "platform/launch.h"

#include "platform/windows/own_executable.h"
#include "support/test_support.h"
#include "windows/scoped_search_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

namespace fs = std::filesystem;

namespace {

// The first line the fake runtime logged, waiting up to 30 s for it.
std::string firstLaunch(const fs::path& log)
{
    std::string first = "nothing launched";
    test_support::waitUntil(
        [&] {
            const std::string content = fs::exists(log) ? test_support::readFile(log) : "";
            const auto end = content.find('\n');
            if (end != std::string::npos) first = content.substr(0, end);
            return end != std::string::npos;
        },
        std::chrono::seconds(30));
    return first;
}

TEST(StartJavaLauncher, RunsTheGivenRuntimeWithTheJarAndFolder)
{
    test_support::TempDir runtime;
    test_support::TempDir install;
    fs::copy_file(fs::path(ownExecutablePath()).parent_path() / L"fake_java.exe", runtime.path() / L"javaw.exe");
    // The runtime starts in the install folder, which must exist: no quote
    // in its name (Windows allows none), but in the jar's name.
    const fs::path dataDir = install.path() / L"jos\u00e9 Kelvra Launcher\\";
    const fs::path jar = dataDir / L"kelvralauncher \"1.2.3\".jar";
    fs::create_directories(dataDir);

    {
        // Nothing is searched for: an empty search path changes nothing.
        const ScopedSearchPath searchPath(install.path().native());
        ASSERT_TRUE(startJavaLauncher(runtime.path() / L"javaw.exe", jar, dataDir));
    }

    EXPECT_EQ(firstLaunch(runtime.path() / L"launches.log"),
              "javaw.exe\t-jar\t" + jar.u8string() + "\t--dir\t" + dataDir.u8string());
    // In the install folder, not in this program's current folder.
    EXPECT_EQ(firstLaunch(runtime.path() / L"launch-folders.log"), dataDir.parent_path().u8string());
}

TEST(StartJavaLauncher, FailsWhenTheRuntimeIsNotThere)
{
    test_support::TempDir empty;
    EXPECT_FALSE(startJavaLauncher(empty.path() / L"javaw.exe", empty.path() / L"launcher.jar", empty.path()));
}

} // namespace
