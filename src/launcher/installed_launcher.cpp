/*
 * Starts the newest jar of an install state that was read beforehand, with the Java runtime chosen
 * for it, and returns a sentence on what was tried.
 */
#include "launcher/installed_launcher.h"

#include "platform/java_runtime.h"
#include "platform/launch.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

Result<std::string> launchLauncher(const InstallState& state, JavaRuntimes& runtimes)
{
    const InstalledJar* jar = state.newest();
    if (!jar) return Failure{"no launcher jar is installed", ""};
    const auto runtime = runtimes.choose(state.java);
    if (!runtime) return Failure{"no Java runtime for " + jar->path.u8string(), ""};
    const fs::path program = runtime->folder / JAVA_WINDOWLESS_PROGRAM;
    const bool started = startJavaLauncher(program, jar->path, state.folder);
    // Built after the attempt and used for both outcomes: success returns it as the value, failure
    // as its message, differing only in the opening words.
    std::string account = (started ? "started " : "could not start ") + jar->path.u8string() + " with "
        + program.u8string() + " (Java "
        + (runtime->release ? std::to_string(*runtime->release) : "release unknown") + "; the jar needs "
        + (state.java ? "Java " + std::to_string(*state.java) : "no stated release") + ")";
    if (!started) return Failure{account, ""};
    return account;
}
