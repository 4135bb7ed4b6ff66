// Windows: a Java home the registry records that is no absolute path would be
// looked for in the current folder; it is passed over, and said so.
#include "launcher/java/java_runtimes.h"

#include "support/test_support.h"
#include "windows/scoped_search_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const wchar_t* const INSTALLATION = L"SOFTWARE\\JavaSoft\\JDK\\kelvra-test-relative";

// An installation recorded in the user's registry while it lives.
class RecordedHome {
public:
    explicit RecordedHome(const std::wstring& home)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, INSTALLATION, L"JavaHome", REG_SZ, home.c_str(),
                        static_cast<DWORD>((home.size() + 1) * sizeof(wchar_t)));
    }
    ~RecordedHome() { RegDeleteTreeW(HKEY_CURRENT_USER, INSTALLATION); }
    RecordedHome(const RecordedHome&) = delete;
    RecordedHome& operator=(const RecordedHome&) = delete;
};

TEST(RegisteredJavaHomes, OneThatIsNotAnAbsolutePathIsIgnored)
{
    // A runtime under jdk in the current folder, which the record names.
    const test_support::TempDir current;
    fs::create_directories(current.path() / "jdk" / "bin");
    test_support::writeFile(current.path() / "jdk" / "bin" / "java.exe", "planted");
    test_support::writeFile(current.path() / "jdk" / "release", "JAVA_VERSION=\"21\"\n");
    const fs::path before = fs::current_path();
    fs::current_path(current.path());
    _wputenv(L"JAVA_HOME=");
    const ScopedSearchPath path((current.path() / "empty").native());
    const RecordedHome recorded(L"jdk");

    std::vector<std::string> notes;
    JavaRuntimes runtimes([&notes](const std::string& note) { notes.push_back(note); });
    std::vector<fs::path> found;
    for (const JavaRuntime& runtime : runtimes.all()) found.push_back(runtime.folder);
    fs::current_path(before);

    for (const fs::path& folder : found) EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_EQ(notes, std::vector<std::string>{"the recorded Java home jdk is not an absolute path; ignored"});
}

} // namespace
