/*
 * Runs the start from beginning to end: ends other instances, sees to Java, updates or fetches the
 * launcher, and launches it. Failures to download or launch, and exceptions, print an error and
 * give status 1; success gives 0.
 */
#include "bootstrap/bootstrap.h"

#include "bootstrap/console.h"
#include "bootstrap/settings.h"
#include "launcher/installed_launcher.h"
#include "launcher/launcher_download.h"
#include "launcher/update_check.h"
#include "platform/java_probe.h"
#include "platform/reaper.h"

#include <exception>

int runBootstrap()
{
    printLine("Starting application...");
    try {
        terminateOtherInstances();

        if (!isJavaInstalled()) {
            printLine("Checking java...");
            handleMissingJava();
        }

        Manifest published;
        // A failed check is fatal only when no launcher is installed and the default version
        // cannot be downloaded either. published may have been filled before the check failed, and
        // its digest then goes to that download.
        if (!checkForUpdates(published) && !isLauncherInstalled()
            && !downloadLauncher(DEFAULT_VERSION, published.sha256)) {
            printError("Failed to download the launcher. Please check your internet connection.");
            return 1;
        }

        if (!launchLauncher()) {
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
