#include "platform/launch.h"

#include "platform/windows/own_executable.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Makes one folder the whole search path while it lives.
class ScopedSearchPath {
public:
    explicit ScopedSearchPath(const fs::path& folder) : saved_(32768, L'\0')
    {
        saved_.resize(GetEnvironmentVariableW(L"PATH", saved_.data(), static_cast<DWORD>(saved_.size())));
        SetEnvironmentVariableW(L"PATH", folder.c_str());
    }
    ~ScopedSearchPath() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    std::wstring saved_;
};

// The first line the fake runtime logged, waiting up to 30 s for it.
std::string firstLaunch(const fs::path& log)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (fs::exists(log)) {
            const std::string content = test_support::readFile(log);
            const auto end = content.find('\n');
            if (end != std::string::npos) return content.substr(0, end);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "nothing launched";
}

TEST(StartJavaLauncher, RunsJavawFromTheSearchPathWithTheJarAndFolder)
{
    test_support::TempDir runtime;
    test_support::TempDir install;
    fs::copy_file(fs::path(ownExecutablePath()).parent_path() / L"fake_java.exe", runtime.path() / L"javaw.exe");
    const fs::path dataDir = install.path() / L"jos\u00e9 \"quoted\" Kelvra Launcher\\";
    const fs::path jar = dataDir / L"kelvralauncher_1.2.3.jar";

    {
        const ScopedSearchPath searchPath(runtime.path());
        ASSERT_TRUE(startJavaLauncher(jar, dataDir));
    }

    EXPECT_EQ(firstLaunch(runtime.path() / L"launches.log"),
              "javaw.exe\t-jar\t" + jar.u8string() + "\t--dir\t" + dataDir.u8string());
}

TEST(StartJavaLauncher, FailsWithoutJavawOnTheSearchPath)
{
    test_support::TempDir empty;
    const ScopedSearchPath searchPath(empty.path());
    EXPECT_FALSE(startJavaLauncher(empty.path() / L"launcher.jar", empty.path()));
}

} // namespace
