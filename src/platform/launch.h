// Starts the Java launcher as a detached process, without a command
// interpreter: the given runtime program (by its full path) with the
// arguments -jar <jar> --dir <dir>, in <dir> as its working folder (never the
// folder this program was started from, such as Downloads, whose DLLs and
// libraries Java's native code could load).
#pragma once

#include <filesystem>

// True when the process was started.
bool startJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                       const std::filesystem::path& dataDir);
