#include "app/bootstrap.h"

#include "app/console.h"
#include "app/update_check.h"
#include "launcher/installed_launcher.h"
#include "launcher/java_probe.h"
#include "launcher/launcher_download.h"
#include "platform/browser.h"
#include "platform/install_dir.h"
#include "platform/reaper.h"
#include "settings/settings.h"

#include <exception>
#include <iostream>

namespace {

// Tells the user to install Java 21 and opens the download page.
void handleMissingJava()
{
    std::cerr << "ERROR: Java not found. You need to install Java 21 to run the launcher." << std::endl;
    std::cerr << "Opening Java download page in your browser..." << std::endl;
    openInBrowser(JAVA_DOWNLOAD_URL);
}

} // namespace

int runBootstrap()
{
    printLine("Starting application...");
    try {
        const std::filesystem::path installDir = installDirectory();
        printLine("Getting rid of existing instances...");
        terminateOtherInstances();

        const std::filesystem::path java = findJava();
        if (java.empty()) {
            printLine("Checking java...");
            handleMissingJava();
            return 1;
        }

        Manifest published;
        if (!checkForUpdates(published, installDir) && !isLauncherInstalled(installDir)
            && !downloadLauncher(DEFAULT_VERSION, published.sha256, installDir)) {
            printError("Failed to download the launcher. Please check your internet connection.");
            return 1;
        }

        printLine("Bootsrapper is now launching the java launcher...");
        if (!launchLauncher(installDir, java)) {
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
