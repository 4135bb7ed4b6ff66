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

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// Tells the user to install Java 21, opens the download page, exits with 1.
[[noreturn]] void handleMissingJava()
{
    std::cerr << "ERROR: Java not found. You need to install Java 21 to run the launcher." << std::endl;
    std::cerr << "Opening Java download page in your browser..." << std::endl;
    openInBrowser(JAVA_DOWNLOAD_URL);
    std::exit(1);
}

} // namespace

int runBootstrap()
{
    printLine("Starting application...");
    try {
        const std::filesystem::path installDir = installDirectory();
        printLine("Getting rid of existing instances...");
        terminateOtherInstances();

        if (!isJavaInstalled()) {
            printLine("Checking java...");
            handleMissingJava();
        }

        Manifest published;
        if (!checkForUpdates(published, installDir) && !isLauncherInstalled(installDir)
            && !downloadLauncher(DEFAULT_VERSION, published, installDir)) {
            printError("Failed to download the launcher. Please check your internet connection.");
            return 1;
        }

        printLine("Bootsrapper is now launching the java launcher...");
        if (!launchLauncher(installDir)) {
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
