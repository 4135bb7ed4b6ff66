#include "app/bootstrap.h"

#include "app/close_prompt.h"
#include "app/console.h"
#include "app/held_files.h"
#include "app/jar_download.h"
#include "app/maker_runtime.h"
#include "app/messages.h"
#include "app/previous_release.h"
#include "app/run_log.h"
#include "app/self_update.h"
#include "base/utc_time.h"
#include "launcher/install/first_start.h"
#include "launcher/install/install_id.h"
#include "launcher/install/install_state.h"
#include "launcher/install/jar_cleanup.h"
#include "launcher/install/jar_name.h"
#include "launcher/java/java_requirement.h"
#include "launcher/java/java_runtimes.h"
#include "launcher/java/maker_runtimes.h"
#include "launcher/release/health_report.h"
#include "launcher/release/manifest.h"
#include "launcher/release/rollout.h"
#include "launcher/update/launcher_download.h"
#include "launcher/update/update_plan.h"
#include "platform/browser.h"
#include "platform/install_dir.h"
#include "platform/program_file.h"
#include "platform/reaper.h"
#include "platform/terminal.h"
#include "settings/settings.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace fs = std::filesystem;

namespace {

using Action = UpdatePlan::Action;

// What the run starts once the plan is carried out.
enum class Next {
    Nothing,   // the run ends here, with nothing to start
    Installed, // the jar that was there before the run
    New,       // a jar this run installed: its first start is watched
};

std::string described(const JavaRuntime& runtime)
{
    return runtime.folder.u8string() + " (Java "
           + (runtime.release ? std::to_string(*runtime.release) : std::string("release unknown"))
           + (runtime.maker ? ", the maker's runtime)" : ")");
}

std::string described(const Manifest& manifest)
{
    std::string text = "v" + manifest.version;
    if (!manifest.sha256.empty()) text += ", sha256 " + manifest.sha256;
    if (manifest.size) text += ", " + std::to_string(*manifest.size) + " bytes";
    if (manifest.java) text += ", needs Java " + std::to_string(*manifest.java);
    return text;
}

// Shows that no Java runtime will do, and opens the download page of this release.
void askForJava(int release)
{
    printErrorLine(message::OPEN_JAVA_PAGE);
    openInBrowser(javaDownloadPage(JAVA_DOWNLOAD_URL, release));
}

// Tells why the update check failed.
void reportCheckFailure(const UpdatePlan& plan, RunLog& log)
{
    if (plan.fault == UpdatePlan::Fault::VersionUnread) {
        log.write("update", describe({plan.cause.step, message::UNREADABLE_VERSION_CAUSE}));
        printError(message::VERSION_UNREADABLE);
        return;
    }
    printLine(message::CHECK_FAILED);
    printError(message::CHECK_FAILED);
}

// Downloads the jar of the published release; its first start is then pending.
Result<void> download(InstallState& state, const std::string& version, const Manifest& published, RunLog& log)
{
    return downloadJar(state, version, published, jarAddresses(published), log);
}

// Nothing is installed and no update was: whatever the server hands out is
// installed under the default version. False when that failed too.
bool installFirst(InstallState& state, const Result<Manifest>& published, RunLog& log)
{
    const auto installed = download(state, DEFAULT_VERSION, published ? *published : Manifest{}, log);
    log.write("install", installed ? "installed the published jar as v" + DEFAULT_VERSION
                                   : "nothing installed, and the download failed: " + describe(installed.failure()));
    if (!installed) printError(message::INSTALL_FAILED);
    return static_cast<bool>(installed);
}

Next installedFirst(InstallState& state, const Result<Manifest>& published, RunLog& log)
{
    return installFirst(state, published, log) ? Next::New : Next::Nothing;
}

// What a run works with beside the install folder: the Java runtimes found,
// the clock reading and install folder that manifests are held to, the log.
struct Run {
    JavaRuntimes& runtimes;
    const ManifestContext& context;
    RunLog& log;
};

// Carries the plan out.
Next carryOut(const UpdatePlan& plan, InstallState& state, const Result<Manifest>& published, const Run& run)
{
    RunLog& log = run.log;
    if (plan.previousInstead) {
        switch (installPreviousRelease(state, run.runtimes, run.context, *published, plan.offer, log)) {
        case PreviousInstall::Installed:
            return Next::New;
        case PreviousInstall::DownloadFailed:
            return installedFirst(state, published, log);
        case PreviousInstall::NoneWillDo:
            break;
        }
    }
    switch (plan.action) {
    case Action::NothingToDo:
        log.write("update", "nothing to update");
        return Next::Installed;
    case Action::NotOfferedYet:
        log.write("update", "v" + published->version + " is published, " + notOfferedYet(plan.offer));
        return Next::Installed;
    case Action::CheckFailed:
        reportCheckFailure(plan, log);
        return Next::Installed;
    case Action::FirstInstall:
        reportCheckFailure(plan, log);
        return installedFirst(state, published, log);
    case Action::NeedsNewerJava: {
        const std::string newest = std::to_string(*plan.newestJava.release);
        log.write("update", "v" + published->version + " needs Java " + std::to_string(plan.requiredJava)
                                + ", the newest found is " + newest + " (" + plan.newestJava.folder.u8string()
                                + "); not downloaded");
        printError(message::needsNewerJava(published->version, plan.requiredJava, *plan.newestJava.release));
        askForJava(std::max(plan.requiredJava, JAVA_RELEASE));
        return state.newest() ? Next::Installed : Next::Nothing;
    }
    case Action::Download:
        break;
    }
    if (plan.firstInstallIfFailed && !plan.previousInstead)
        log.write("install", firstInstallOfCurrent(*published, plan.offer));
    printLine(message::updating(state.installedVersion(), plan.version));
    const auto downloaded = download(state, plan.version, *published, log);
    if (!downloaded) {
        log.write("update", "download of v" + plan.version + " failed: " + describe(downloaded.failure()));
        printError(message::UPDATE_FAILED);
        return plan.firstInstallIfFailed ? installedFirst(state, published, log) : Next::Installed;
    }
    log.write("update", "installed v" + plan.version);
    printLine(message::UPDATED);
    removeOutdatedJars(state, plan.version);
    return Next::New;
}

// What a run that installed nothing starts: the installed jar, watched when
// its first start is still pending, a watch that never finished.
Next installedOrPending(const InstallState& state, RunLog& log)
{
    if (!firstStartPending(state)) return Next::Installed;
    log.write("first start", "the first start of v" + state.installedVersion() + " never decided; it is watched now");
    return Next::New;
}

// Tells the update server how the first start of this version went, when
// the build reports first starts. The answer changes nothing.
void reportFirstStart(const std::string& version, std::optional<int> failedStatus, RunLog& log)
{
    if (!HEALTH_REPORTS) return;
    const std::string url = UPDATE_SERVER_URL + healthReportPath(version, failedStatus);
    const Result<int> answered = sendHealthReport(url);
    log.write("health", "report " + url + ": "
                            + (answered ? "the server answered " + std::to_string(*answered)
                                        : "no answer: " + describe(answered.failure())));
}

// Starts the newest jar, as every run that installed none does.
bool startInstalled(InstallState& state, JavaRuntimes& runtimes, RunLog& log)
{
    const auto launched = launchLauncher(state, runtimes);
    log.write("launch", launched ? *launched : describe(launched.failure()));
    return static_cast<bool>(launched);
}

bool startLauncher(InstallState& state, Next next, const Run& run);

// Nothing is left to start but jars set aside: the previous release, when one
// will do, is installed and started as a jar this run installed.
bool startPrevious(InstallState& state, const Run& run)
{
    return fallBackToPreviousRelease(state, run.runtimes, run.context, state.failedJars.back().version, run.log)
           && startLauncher(state, Next::New, run);
}

// Starts the newest jar. The first start of one this run installed is
// watched, with the program's own window let go once a window of the
// launcher shows, or else when the watch ends (unless the run is to fail):
// when that jar did not start, the newest older one starts instead, under
// the watch's lock; with none, the previous release is fetched and started,
// the jar that did not start pending again meanwhile, so that a run started
// then waits for the lock too. Then, and only then, how the first start went
// is reported. With no jar but those set aside, the previous release is
// taken too: a fallback cut short is finished so. False when nothing was
// started.
bool startLauncher(InstallState& state, Next next, const Run& run)
{
    JavaRuntimes& runtimes = run.runtimes;
    RunLog& log = run.log;
    if (next != Next::New) {
        if (!state.newest() && !state.failedJars.empty()) return startPrevious(state, run);
        return startInstalled(state, runtimes, log);
    }
    const std::string version = state.installedVersion();
    auto first = launchFirstStart(state, runtimes, FIRST_START_WAIT, letWindowGo);
    if (!first) {
        log.write("launch", describe(first.failure()));
        return false;
    }
    bool started = true;
    if (!first->failedStatus) {
        letWindowGo();
        log.write("launch", first->account);
        if (!first->endedAfterWindow.empty()) log.write("first start", first->endedAfterWindow);
    } else {
        log.write("first start", first->account);
        if (state.newest()) {
            letWindowGo();
            const std::string fallback = message::didNotStart(version, state.installedVersion());
            printLine(fallback);
            log.write("first start", fallback);
            started = startInstalled(state, runtimes, log);
        } else {
            const PendingAgain pending(launcherJarPath(state.folder, version));
            started = startPrevious(state, run);
        }
    }
    first->watch.release();
    reportFirstStart(version, first->failedStatus, log);
    return started;
}

// How long a run waits for another that watches a first start to end, once
// the verdict is in, and when it tells the person that it waits.
constexpr std::chrono::seconds WATCHER_END_WAIT{2};
constexpr std::chrono::seconds WATCH_WAIT_NOTICE{1};

// Waits for the verdict of a first start that another run watches, so that
// ending the other copies does not end that watch.
void waitForAnotherWatch(const fs::path& installDir, RunLog& log)
{
    const std::string waited = waitForWatch(installDir, FIRST_START_WAIT, WATCHER_END_WAIT, WATCH_WAIT_NOTICE,
                                            [] { printLine(message::WAITING_FOR_LAUNCHER); });
    if (!waited.empty()) log.write("first start", waited);
}

int runStages(const fs::path& installDir, RunLog& log)
{
    try {
        waitForAnotherWatch(installDir, log);
        printLine(message::REAP);
        const auto notOwnFile = ownProgramFileProblem();
        log.write("instances", notOwnFile                  ? "none ended by name: " + *notOwnFile
                               : terminateOtherInstances() ? "other copies ended"
                                                           : "the process list could not be read");

        const ManifestContext context{readClock(), installDir};
        JavaRuntimes runtimes([&log](const std::string& note) { log.write("java", note); },
                              makerRuntimesFolder(installDir));
        MakerRuntimeOffer makerRuntime(context, runtimes, log);
        auto java = runtimes.choose(std::nullopt);
        if (!java && makerRuntime.install(std::nullopt)) java = runtimes.choose(std::nullopt);
        if (!java) {
            log.write("java", "no Java runtime on PATH, in JAVA_HOME or among the installed ones");
            printLine(message::CHECK_JAVA);
            printError(message::javaNotFound(JAVA_RELEASE));
            askForJava(JAVA_RELEASE);
            return 1;
        }
        log.write("java", described(*java));

        const Result<Manifest> published = fetchManifest(MANIFEST_URL, LAUNCHER_MANIFEST, context);
        if (!published)
            log.write("manifest", loggedAddress(MANIFEST_URL) + " failed: " + describe(published.failure()));
        auto state = readInstallState(installDir);
        if (!state) {
            log.write("error", describe(state.failure()));
            printError(message::unhandled(describe(state.failure())));
            return 1;
        }
        for (const LeftOutFile& file : state->leftOut)
            log.write("install", "left out " + file.name + ": " + file.reason);
        if (published)
            log.write("manifest", "published " + described(*published) + "; installed v" + state->installedVersion());

        const Result<std::string> id = installId(installDir);
        if (!id) log.write("rollout", describe(id.failure()) + "; only releases for every install are taken");
        const std::string installIdText = id ? *id : std::string();

        const std::optional<JavaRuntime> runtimeForRelease =
            published && published->java ? runtimes.choose(published->java) : std::nullopt;
        UpdatePlan plan = planUpdate(*state, published, runtimeForRelease, installIdText);
        if (plan.action == Action::NeedsNewerJava && makerRuntime.install(plan.requiredJava))
            plan = planUpdate(*state, published, runtimes.choose(published->java), installIdText);
        const Run run{runtimes, context, log};
        Next next = carryOut(plan, *state, published, run);
        if (next == Next::Nothing) return 1;
        if (next == Next::Installed) {
            removeLeftovers(*state);
            next = installedOrPending(*state, log);
        }
        makerRuntime.refresh(state->java);

        const Result<SelfUpdateOutcome> self = updateBootstrapper(context, installIdText, log);
        if (!self)
            log.write("self-update", describe(self.failure()));
        else if (self->kind != SelfUpdateOutcome::Kind::Off)
            log.write("self-update", self->log);
        printLine(message::LAUNCHING);
        if (!startLauncher(*state, next, run)) {
            // Nothing is left to start but releases set aside: say which.
            if (!state->newest() && !state->failedJars.empty())
                printLine(message::onlyReleaseDidNotStart(state->failedJars.back().version));
            printError(message::LAUNCH_FAILED);
            return 1;
        }
    } catch (const std::exception& error) {
        log.write("error", error.what());
        printError(message::unhandled(error.what()));
        return 1;
    } catch (...) {
        log.write("error", "an unknown error");
        printError(message::UNKNOWN_ERROR);
        return 1;
    }
    printLine(message::BYE);
    return 0;
}

} // namespace

int runBootstrap()
{
    printLine(message::START);
    const fs::path installDir = installDirectory();
    // Before the log or anything else goes into the folder.
    if (const auto refused = prepareInstallFolder(installDir)) {
        printError(message::installFolderUnusable(refused->folder.u8string(), refused->reason));
        return 1;
    }
    RunLog log(installDir);
    const HeldFilesWatch heldFiles(log);
    log.write("start", "install folder " + installDir.u8string());
    const int status = runStages(installDir, log);
    log.write("end", "status " + std::to_string(status));
    if (errorPrinted() && log.writing()) printErrorLine(message::seeLog(log.file().u8string()));
    return status;
}
