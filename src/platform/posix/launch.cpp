/*
 * Starts the jar detached, with the data folder as both --dir and working folder.
 */
#include "platform/launch.h"

#include "platform/posix/spawn_detached.h"

bool startJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                       const std::filesystem::path& dataDir)
{
    return spawnDetached(runtime, {"-jar", jar.native(), "--dir", dataDir.native()}, dataDir);
}
