// When a runtime just unpacked counts as the maker's runtime of a version:
// its programs are there, its release file names that version, and its java
// answers -version as Java (the fake runtime stands in for it).
#include "launcher/update/runtime_install.h"

#include "platform/java_runtime.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

struct Folder {
    const char* what;
    std::string release; // the release file's content; none when empty
    std::string banner;  // what its java says to -version; the fake's own banner when empty
    const char* missing; // a program of bin that is not there, or none
    std::string version; // the manifest's
    std::string refusal; // the failure's step; taken when empty
};

TEST(RuntimeFolder, CountsOnlyWhenItsProgramsAnswerAndItsReleaseIsTheVersion)
{
    const std::string java21 = "JAVA_VERSION=\"21.0.5\"\n";
    const std::vector<Folder> folders = {
        {"the runtime", java21, "", nullptr, "21.0.5", ""},
        {"a version of one number", "JAVA_VERSION=\"21\"\n", "", nullptr, "21.0.0", ""},
        {"a version of four numbers", "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"17.0.8.1\"\n", "", nullptr, "17.0.8", ""},
        {"another version", java21, "", nullptr, "21.0.6", "the runtime's release file names Java 21.0.5, not 21.0.6"},
        {"no release file", "", "", nullptr, "21.0.5", "the runtime's release file names Java no version, not 21.0.5"},
        {"no java", java21, "", JAVA_PROGRAM, "21.0.5", std::string("the runtime has no bin/") + JAVA_PROGRAM},
        {"no windowless program", java21, "", JAVA_WINDOWLESS_PROGRAM, "21.0.5",
         std::string("the runtime has no bin/") + JAVA_WINDOWLESS_PROGRAM},
        {"a java that says no Java", java21, "hello\n", nullptr, "21.0.5",
         "the runtime's java did not answer -version within 10000 ms"},
    };
    for (const Folder& folder : folders) {
        const TempDir scratch;
        const fs::path home = scratch.path() / "21.0.5";
        fs::create_directories(home / "bin");
        for (const char* program : {JAVA_PROGRAM, JAVA_WINDOWLESS_PROGRAM})
            if (!folder.missing || std::string(program) != folder.missing)
                fs::copy_file(KELVRA_FAKE_JAVA, home / "bin" / program, fs::copy_options::overwrite_existing);
        if (!folder.release.empty()) writeFile(home / "release", folder.release);
        if (!folder.banner.empty()) writeFile(home / "bin" / "java-banner.txt", folder.banner);
        const Result<void> checked = checkRuntimeFolder(home, folder.version);
        EXPECT_EQ(checked ? std::string() : checked.failure().step, folder.refusal) << folder.what;
    }
}

} // namespace
