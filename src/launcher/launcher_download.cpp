#include "launcher/launcher_download.h"

#include "launcher/download_progress.h"
#include "launcher/jar_check.h"
#include "launcher/jar_name.h"
#include "launcher/java_requirement.h"
#include "launcher/update_server.h"
#include "platform/download_file.h"
#include "platform/terminal.h"
#include "settings/settings.h"

#include <exception>

namespace fs = std::filesystem;

bool downloadLauncher(const std::string& versionText, const Manifest& published, const fs::path& installDir)
{
    if (versionText.find_first_of("/\\") != std::string::npos) return false;
    if (!RELEASE_KEYS.empty() && (published.sha256.empty() || !published.size)) return false;
    try {
        fs::create_directories(installDir);
        const fs::path target = launcherJarPath(installDir, versionText);
        JarCheck check(published.sha256, published.size);
        bool stored = false;
        {
            DownloadProgress progress(standardOutputIsTerminal());
            stored = downloadFile(LAUNCHER_JAR_URL, updateServerOptions(), target, check, &progress);
        }
        if (!stored || !fs::exists(target)) return false;
        recordJavaRequirement(target, published.java); // without it, later runs take the search path's Java
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
