// Java runtimes as this platform has them: the programs in a runtime's bin
// folder (the console runtime that answers -version, and the one that starts
// the launcher without a window: javaw.exe on Windows, java elsewhere), and
// where installations are recorded.
#pragma once

#include <filesystem>
#include <vector>

extern const char* const JAVA_PROGRAM;
extern const char* const JAVA_WINDOWLESS_PROGRAM;

// The folder JAVA_HOME names, or an empty path.
std::filesystem::path javaHomeVariable();

// The home folders of the Java installations the system records (on Windows,
// those the registry lists: machine and user, 64- and 32-bit views), then the
// folders in installFolder when one is given; in a stable order, without
// repeats.
std::vector<std::filesystem::path> installedJavaHomes(const std::filesystem::path& installFolder);

// The homes the system records, by platform: the registry's on Windows; none
// elsewhere.
std::vector<std::filesystem::path> registeredJavaHomes();
