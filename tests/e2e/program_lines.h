// The lines the program under test prints, as the end-to-end tests expect them.
#pragma once

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// The tests compare whole lines for equality, so spelling and punctuation here must match the
// program's output exactly.
inline const std::string START = "Starting application...";
inline const std::string REAP = "Getting rid of existing instances...";
inline const std::string UPDATED = "Launcher updated successfully.";
inline const std::string LAUNCH = "Bootsrapper is now launching the java launcher...";
inline const std::string BYE = "Cya!";
// Expected bare on standard output; for standard error the tests put "ERROR: " in front, which
// UPDATE_FAILED and LAUNCH_FAILED already contain.
inline const std::string CHECK_FAILED = "Failed to check for updates. Please check your internet connection.";
inline const std::string UPDATE_FAILED =
    "ERROR: Failed to download the latest launcher. Please check your internet connection.";
inline const std::string FIRST_INSTALL_FAILED =
    "ERROR: Failed to download the launcher. Please check your internet connection.";
inline const std::string LAUNCH_FAILED = "ERROR: Failed to launch the application. Please try again.";
inline const Lines MISSING_JAVA_ERRORS = {"ERROR: Java not found. You need to install Java 21 to run the launcher.",
                                          "Opening Java download page in your browser..."};

// Versions are passed without the v: "1.4.1" and "1.4.2" give "Updating launcher from v1.4.1 to
// v1.4.2".
inline std::string updateLine(const std::string& from, const std::string& to)
{
    return "Updating launcher from v" + from + " to v" + to;
}

// The version that failed comes first: "1.4.2" and "1.4.1" give "Launcher v1.4.2 did not start;
// starting v1.4.1 instead."
inline std::string fallbackLine(const std::string& failed, const std::string& instead)
{
    return "Launcher v" + failed + " did not start; starting v" + instead + " instead.";
}

inline const std::string SELF_UPDATED = "Bootstrapper updated; the new version starts next time.";

inline std::string selfUpdateLine(const std::string& from, const std::string& to)
{
    return "Updating bootstrapper from v" + from + " to v" + to;
}
