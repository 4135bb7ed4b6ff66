// The lines the program shows, each written here once. People read them and
// scripts look for them: change none without need.
#pragma once

#include <string>

namespace message {

inline const std::string START = "Starting application...";
inline const std::string REAP = "Getting rid of existing instances...";
inline const std::string CHECK_JAVA = "Checking java...";
inline const std::string OPEN_JAVA_PAGE = "Opening Java download page in your browser...";
// Kept on both standard output and standard error, where people and scripts
// have always found it.
inline const std::string CHECK_FAILED = "Failed to check for updates. Please check your internet connection.";
inline const std::string UPDATED = "Launcher updated successfully.";
inline const std::string UPDATE_FAILED =
    "Failed to download the latest launcher. Please check your internet connection.";
inline const std::string INSTALL_FAILED = "Failed to download the launcher. Please check your internet connection.";
// "Bootsrapper" stays as it has always been spelt: scripts wait for this line.
inline const std::string LAUNCHING = "Bootsrapper is now launching the java launcher...";
inline const std::string LAUNCH_FAILED = "Failed to launch the application. Please try again.";
inline const std::string UNKNOWN_ERROR = "An unknown error occurred.";
inline const std::string BYE = "Cya!";
inline const std::string SELF_UPDATED = "Bootstrapper updated; the new version starts next time.";
inline const std::string PRESS_ENTER = "Press Enter to close this window.";

inline std::string javaNotFound(int release)
{
    return "Java not found. You need to install Java " + std::to_string(release) + " to run the launcher.";
}

inline std::string installingJava(const std::string& version)
{
    return "Installing Java " + version + " for the launcher...";
}

inline std::string needsNewerJava(const std::string& version, int required, int newest)
{
    return "Launcher v" + version + " needs Java " + std::to_string(required) + " or newer; the newest Java found is "
           + std::to_string(newest) + ".";
}

// The cause shown for a version that does not parse, in the log and on
// standard error. "stoi" tells a user little, but users see it and scripts
// may look for it, so it stays as it has always been.
inline const std::string UNREADABLE_VERSION_CAUSE = "stoi";
inline const std::string VERSION_UNREADABLE = "Error parsing version information: " + UNREADABLE_VERSION_CAUSE;

inline std::string updating(const std::string& from, const std::string& to)
{
    return "Updating launcher from v" + from + " to v" + to;
}

inline std::string didNotStart(const std::string& failed, const std::string& instead)
{
    return "Launcher v" + failed + " did not start; starting v" + instead + " instead.";
}

// The launcher's only release did not start, and nothing is left to start.
inline std::string onlyReleaseDidNotStart(const std::string& failed)
{
    return "Launcher v" + failed + " did not start.";
}

inline std::string selfUpdating(const std::string& from, const std::string& to)
{
    return "Updating bootstrapper from v" + from + " to v" + to;
}

// A run that started while another watches the launcher's first start.
inline const std::string WAITING_FOR_LAUNCHER = "Waiting for the launcher to start...";

inline std::string waitingForRelease(const std::string& fileName)
{
    return "Waiting for another program to release " + fileName + "...";
}

// After "ERROR: ", as printError writes it.
inline std::string installFolderUnusable(const std::string& folder, const std::string& reason)
{
    return "The install folder cannot be used: " + folder + ": " + reason;
}

// The last line on standard error of a run that printed an error.
inline std::string seeLog(const std::string& logFile)
{
    return "See " + logFile + " for details.";
}

inline std::string unhandled(const std::string& what)
{
    return "Unhandled exception: " + what;
}

} // namespace message
