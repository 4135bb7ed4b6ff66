#include "app/bootstrap.h"

#include "app/console.h"
#include "app/self_update.h"
#include "app/update_check.h"
#include "launcher/installed_launcher.h"
#include "launcher/java_runtimes.h"
#include "launcher/launcher_download.h"
#include "platform/browser.h"
#include "platform/install_dir.h"
#include "platform/reaper.h"
#include "settings/settings.h"

#include <exception>

namespace {

// Tells the user to install Java and opens the download page.
void handleMissingJava()
{
    printError("Java not found. You need to install Java " + std::to_string(JAVA_RELEASE) + " to run the launcher.");
    printErrorLine("Opening Java download page in your browser...");
    openInBrowser(javaDownloadUrl(JAVA_RELEASE));
}

} // namespace

int runBootstrap()
{
    printLine("Starting application...");
    try {
        const std::filesystem::path installDir = installDirectory();
        printLine("Getting rid of existing instances...");
        terminateOtherInstances();

        JavaRuntimes runtimes;
        if (!runtimes.choose(std::nullopt)) {
            printLine("Checking java...");
            handleMissingJava();
            return 1;
        }

        Manifest published;
        const UpdateCheck update = checkForUpdates(published, installDir, runtimes);
        if (update == UpdateCheck::JavaTooOld && !isLauncherInstalled(installDir)) return 1;
        if (update == UpdateCheck::Failed && !isLauncherInstalled(installDir)
            && !downloadLauncher(DEFAULT_VERSION, published, installDir)) {
            printError("Failed to download the launcher. Please check your internet connection.");
            return 1;
        }

        updateBootstrapper();
        printLine("Bootsrapper is now launching the java launcher...");
        if (!launchLauncher(installDir, runtimes)) {
            printError("Failed to launch the application. Please try again.");
            return 1;
        }
    } catch (const std::exception& error) {
        printError(std::string("Unhandled exception: ") + error.what());
        return 1;
    } catch (...) {
        printError("An unknown error occurred.");
        return 1;
    }
    printLine("Cya!");
    return 0;
}
