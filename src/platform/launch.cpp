/*
 * Builds the launcher's command line and hands it to runWatched; the unwatched start is the
 * watched one with nothing to wait for.
 */
#include "platform/launch.h"

bool startJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                       const std::filesystem::path& dataDir)
{
    // An empty errors path and a limit of zero, with only the started flag kept from the result.
    return watchJavaLauncher(runtime, jar, dataDir, {}, std::chrono::milliseconds(0)).started;
}

WatchedRun watchJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                             const std::filesystem::path& dataDir, const std::filesystem::path& errors,
                             std::chrono::milliseconds limit, const std::function<void()>& shown)
{
    return runWatched(runtime, {"-jar", jar.u8string(), "--dir", dataDir.u8string()},
                      {dataDir, false, errors, limit, true, shown});
}
