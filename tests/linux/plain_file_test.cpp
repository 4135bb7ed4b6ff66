#include "platform/plain_file.h"

#include "app/run_log.h"
#include "launcher/install/install_id.h"
#include "launcher/install/install_state.h"
#include "launcher/java/java_requirement.h"
#include "launcher/release/serial_record.h"
#include "platform/atomic_file.h"
#include "platform/watched_run.h"
#include "support/test_support.h"
#include "transfer/kept_part.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

const std::string JAR = "kelvralauncher_1.0.3.jar";
const std::string PLANTED_ID = "0123456789abcdef0123456789abcdef";

mode_t fileModeOf(const fs::path& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// Each name the program reads or writes in the install folder, with a file
// of another's planted under it (or a link to one): what the program made of
// it. The planted file is never read as the program's, nor changed; what the
// program writes goes into a plain file of its owner's.
struct PlantedFile {
    std::string name;
    std::string planted; // what the planted file holds
    std::function<std::string(const fs::path& folder)> use;
    std::string seen;
};

std::vector<PlantedFile> plantedFiles()
{
    return {
        {JAR, "a foreign jar",
         [](const fs::path& folder) {
             const auto state = readInstallState(folder);
             std::vector<std::string> leftOut;
             for (const LeftOutFile& file : state->leftOut) leftOut.push_back(file.name);
             return state->installedVersion() + "; left out: " + joined(leftOut);
         },
         "0.0.0; left out: " + JAR},
        {JAR + ".failed", "did not start",
         [](const fs::path& folder) {
             writeFile(folder / JAR, "jar");
             return readInstallState(folder)->installedVersion();
         },
         "1.0.3"},
        {JAR + ".java", "17\n",
         [](const fs::path& folder) {
             const auto release = readJavaRequirement(folder / JAR);
             return release ? std::to_string(*release) : "none";
         },
         "none"},
        {"launcher-manifest.serial", "7\n",
         [](const fs::path& folder) {
             const auto serial = readSerialRecord(folder / "launcher-manifest.serial");
             return serial ? std::to_string(*serial) : "none";
         },
         "none"},
        {INSTALL_ID_FILE, PLANTED_ID,
         [](const fs::path& folder) {
             const auto id = installId(folder);
             return id && *id != PLANTED_ID && readFile(folder / INSTALL_ID_FILE) == *id ? "a new id" : "followed";
         },
         "a new id"},
        {JAR + ".part.meta", "etag \"abc\"\nkelvralauncher_1.0.3.jar",
         [](const fs::path& folder) { return readPartRecord(folder / (JAR + ".part.meta")) ? "read" : "none"; },
         "none"},
        {JAR + ".stderr", "a secret\n",
         [](const fs::path& folder) { return lastLines(folder / (JAR + ".stderr"), 20, 4096); }, ""},
        {"bootstrapper.log", "someone's log\n",
         [](const fs::path& folder) {
             RunLog(folder).write("start", "a line");
             return "written";
         },
         "written"},
        {JAR + ".part", "someone's part",
         [](const fs::path& folder) {
             try {
                 AtomicFile part(folder / JAR, folder / (JAR + ".part"), AtomicFile::Start::Continue);
                 return "continued";
             } catch (const fs::filesystem_error&) {
                 return "refused";
             }
         },
         "refused"},
        {"install-id.part", "someone's record",
         [](const fs::path& folder) {
             return writeFileAtomically(folder / "install-id", PLANTED_ID)
                            && fileModeOf(folder / "install-id") == 0100600
                        ? "a file of its own"
                        : "not written";
         },
         "a file of its own"},
        {"kelvralauncher_1.0.4.jar.stderr", "someone's file\n",
         [](const fs::path& folder) {
             const fs::path errors = folder / "kelvralauncher_1.0.4.jar.stderr";
             WatchSetup setup;
             setup.errors = errors;
             setup.limit = std::chrono::seconds(20);
             const auto run = runWatched("/bin/sh", {"-c", "echo oops >&2"}, setup);
             return run.status == 0 && fileModeOf(errors) == 0100600 ? readFile(errors) : "not captured";
         },
         "oops\n"},
    };
}

TEST(PlainFile, NoNameOfTheInstallFolderFollowsALink)
{
    for (const PlantedFile& c : plantedFiles()) {
        const TempDir temp;
        const fs::path folder = temp.path() / "Kelvra_Launcher";
        const fs::path foreign = temp.path() / "foreign";
        fs::create_directory(folder);
        writeFile(foreign, c.planted);
        fs::create_symlink(foreign, folder / c.name);
        EXPECT_EQ(c.use(folder), c.seen) << c.name;
        EXPECT_EQ(readFile(foreign), c.planted) << c.name;
    }
}

// The same with the file itself planted, by another user: as in a folder
// that their group could write to before the program made it private. What
// the program writes under that name replaces the file; nothing goes into it.
TEST(PlainFile, NoNameOfTheInstallFolderTakesAnotherUsersFile)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    for (const PlantedFile& c : plantedFiles()) {
        const TempDir temp;
        const fs::path folder = temp.path() / "Kelvra_Launcher";
        const fs::path planted = folder / c.name;
        fs::create_directory(folder);
        writeFile(planted, c.planted);
        ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
        EXPECT_EQ(c.use(folder), c.seen) << c.name;
        struct stat status {};
        if (lstat(planted.c_str(), &status) == 0 && status.st_uid == 65534)
            EXPECT_EQ(readFile(planted), c.planted) << c.name;
    }
}

// A record is read only as far as a record can go: a file that never ends
// (here a pipe that a writer fills until its reader goes) is not read whole.
TEST(PlainFile, ARecordIsReadOnlyAsFarAsARecordGoes)
{
    const TempDir temp;
    const fs::path record = temp.path() / "launcher-manifest.serial";
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    const auto ignored = std::signal(SIGPIPE, SIG_IGN);
    constexpr std::size_t MOST = 64 * 1024 * 1024;
    std::size_t written = 0;
    std::thread writer([&] {
        const UniqueFile out(std::fopen(record.c_str(), "wb"));
        const std::string digits(64 * 1024, '1');
        while (out && written < MOST && std::fwrite(digits.data(), 1, digits.size(), out.get()) == digits.size())
            written += digits.size();
    });
    EXPECT_EQ(readSerialRecord(record), std::nullopt);
    writer.join();
    std::signal(SIGPIPE, ignored);
    EXPECT_LT(written, MOST / 4);
}

} // namespace
