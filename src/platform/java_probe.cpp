/*
 * Detects Java by the text its version command prints, and ends the program with a browser page
 * opened when there is none.
 */
#include "platform/java_probe.h"

#include "bootstrap/settings.h"
#include "platform/browser.h"
#include "platform/command.h"

#include <cstdlib>
#include <exception>
#include <iostream>

bool isJavaInstalled()
{
    std::string output;
    try {
        output = runCommand(JAVA_CHECK_COMMAND);
    } catch (const std::exception&) {
        // A command that cannot be run counts as Java being absent, so callers see no exception.
        return false;
    }
    return output.find("openjdk") != std::string::npos
        || output.find("java version") != std::string::npos;
}

void handleMissingJava()
{
    std::cerr << "ERROR: Java not found. You need to install Java 21 to run the launcher." << std::endl;
    std::cerr << "Opening Java download page in your browser..." << std::endl;
    openInBrowser(JAVA_DOWNLOAD_URL);
    std::exit(1);
}
