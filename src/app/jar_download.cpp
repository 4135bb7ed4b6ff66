#include "app/jar_download.h"

#include "app/download_progress.h"
#include "app/run_log.h"
#include "launcher/update/launcher_download.h"
#include "platform/terminal.h"

namespace {

// What the delta moved, or why the whole jar was downloaded instead; empty
// when no delta was tried.
std::string deltaNote(const DeltaReport& delta, const std::string& from)
{
    if (!delta.fallback.empty()) return "fell back to the whole jar: " + delta.fallback;
    if (!delta.built) return {};
    return "reused " + std::to_string(delta.reused) + " of " + std::to_string(delta.size) + " bytes from v" + from
           + ", fetched " + std::to_string(delta.fetched) + " bytes in " + std::to_string(delta.requests) + " requests";
}

} // namespace

Result<void> downloadJar(InstallState& state, const std::string& version, const Manifest& release,
                         const std::vector<std::string>& addresses, RunLog& log)
{
    DownloadProgress progress(standardOutputIsTerminal());
    const std::string from = state.installedVersion();
    DeltaReport delta;
    auto downloaded = downloadLauncher(state, version, release, addresses, &progress, &delta);
    const std::string note = deltaNote(delta, from);
    if (!note.empty()) log.write("delta", note);
    return downloaded;
}
