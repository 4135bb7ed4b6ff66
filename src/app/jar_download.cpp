/*
 * Wraps the launcher download with a progress line and log entries. What the delta did is logged
 * whether the download succeeded or not, but only a success marks the jar's first start as
 * pending.
 */
#include "app/jar_download.h"

#include "app/download_progress.h"
#include "app/run_log.h"
#include "launcher/install/first_start.h"
#include "launcher/install/jar_name.h"
#include "launcher/update/launcher_download.h"
#include "platform/terminal.h"

Result<void> downloadJar(InstallState& state, const std::string& version, const Manifest& release,
                         const std::vector<std::string>& addresses, RunLog& log)
{
    DownloadProgress progress(standardOutputIsTerminal());
    // Read before the download, which may change the state, so that the note names the version the
    // delta started from.
    const std::string from = state.installedVersion();
    DeltaReport delta;
    auto downloaded = downloadLauncher(state, version, release, addresses, &progress, &delta);
    const std::string note = describe(delta, from, "jar");
    if (!note.empty()) log.write("delta", note);
    if (downloaded && !markFirstStartPending(launcherJarPath(state.folder, version)))
        log.write("first start", "the record of v" + version + "'s pending first start could not be written");
    return downloaded;
}
