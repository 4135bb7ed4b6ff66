// Starts the Java launcher as a detached process, without a command
// interpreter: the given runtime program (by its full path) with the
// arguments -jar <jar> --dir <dir>, in <dir> as its working folder (never the
// folder this program was started from, such as Downloads, whose DLLs and
// libraries Java's native code could load).
#pragma once

#include "platform/watched_run.h"

#include <chrono>
#include <filesystem>
#include <functional>

// True when the process was started.
bool startJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                       const std::filesystem::path& dataDir);

// The same start, watched: the runtime's standard error goes into the file
// errors, and this waits up to limit for the runtime to end (it runs on
// after that, detached as ever). shown, when given, is called once a window
// of the launcher shows (see WatchSetup::shown).
WatchedRun watchJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                             const std::filesystem::path& dataDir, const std::filesystem::path& errors,
                             std::chrono::milliseconds limit, const std::function<void()>& shown = {});
