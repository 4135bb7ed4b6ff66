#include "platform/launch.h"

#include "platform/posix/spawn_detached.h"

bool startJavaLauncher(const std::filesystem::path& jar, const std::filesystem::path& dataDir)
{
    return spawnDetached("java", {"-jar", jar.native(), "--dir", dataDir.native()});
}
