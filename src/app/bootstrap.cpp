#include "app/bootstrap.h"

#include "app/console.h"
#include "app/run_log.h"
#include "app/self_update.h"
#include "app/update_check.h"
#include "launcher/installed_launcher.h"
#include "launcher/java_runtimes.h"
#include "launcher/launcher_download.h"
#include "platform/browser.h"
#include "platform/install_dir.h"
#include "platform/program_file.h"
#include "platform/reaper.h"
#include "settings/settings.h"

#include <exception>

namespace fs = std::filesystem;

namespace {

// Tells the user to install Java and opens the download page.
void handleMissingJava()
{
    printError("Java not found. You need to install Java " + std::to_string(JAVA_RELEASE) + " to run the launcher.");
    printErrorLine("Opening Java download page in your browser...");
    openInBrowser(javaDownloadUrl(JAVA_RELEASE));
}

std::string described(const JavaRuntime& runtime)
{
    return runtime.folder.u8string() + " (Java "
        + (runtime.release ? std::to_string(*runtime.release) : std::string("release unknown")) + ")";
}

int runStages(const fs::path& installDir, RunLog& log)
{
    try {
        printLine("Getting rid of existing instances...");
        const auto notOwnFile = ownProgramFileProblem();
        log.write("instances", notOwnFile                  ? "none ended by name: " + *notOwnFile
                               : terminateOtherInstances() ? "other copies ended"
                                                           : "the process list could not be read");

        JavaRuntimes runtimes([&log](const std::string& note) { log.write("java", note); });
        const auto java = runtimes.choose(std::nullopt);
        if (!java) {
            log.write("java", "no Java runtime on PATH, in JAVA_HOME or among the installed ones");
            printLine("Checking java...");
            handleMissingJava();
            return 1;
        }
        log.write("java", described(*java));

        Manifest published;
        const UpdateCheck update = checkForUpdates(published, installDir, runtimes, log);
        if (update == UpdateCheck::JavaTooOld && !isLauncherInstalled(installDir)) return 1;
        if (update == UpdateCheck::Failed && !isLauncherInstalled(installDir)) {
            std::string failure;
            const bool installed = downloadLauncher(DEFAULT_VERSION, published, installDir, &failure);
            log.write("install", installed ? "installed the published jar as v" + DEFAULT_VERSION
                                           : "nothing installed, and the download failed: " + failure);
            if (!installed) {
                printError("Failed to download the launcher. Please check your internet connection.");
                return 1;
            }
        }

        const SelfUpdateResult self = updateBootstrapper(log);
        if (self.outcome != SelfUpdate::Off) log.write("self-update", self.cause);
        printLine("Bootsrapper is now launching the java launcher...");
        std::string account;
        const bool launched = launchLauncher(installDir, runtimes, &account);
        log.write("launch", account);
        if (!launched) {
            printError("Failed to launch the application. Please try again.");
            return 1;
        }
    } catch (const std::exception& error) {
        log.write("error", error.what());
        printError(std::string("Unhandled exception: ") + error.what());
        return 1;
    } catch (...) {
        log.write("error", "an unknown error");
        printError("An unknown error occurred.");
        return 1;
    }
    printLine("Cya!");
    return 0;
}

} // namespace

int runBootstrap()
{
    printLine("Starting application...");
    const fs::path installDir = installDirectory();
    RunLog log(installDir);
    log.write("start", "install folder " + installDir.u8string());
    const int status = runStages(installDir, log);
    log.write("end", "status " + std::to_string(status));
    return status;
}
