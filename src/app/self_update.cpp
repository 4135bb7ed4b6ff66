#include "app/self_update.h"

#include "app/console.h"
#include "app/messages.h"
#include "app/run_log.h"
#include "launcher/manifest.h"
#include "launcher/program_update.h"
#include "launcher/release_signature.h"
#include "launcher/rollout.h"
#include "launcher/version.h"
#include "platform/program_file.h"
#include "settings/settings.h"

#include <exception>
#include <filesystem>

SelfUpdateResult updateBootstrapper(const ManifestContext& context, const std::string& installId, RunLog& log)
{
    if (RELEASE_KEYS.empty()) return {SelfUpdate::Off, "no release keys are built in"};
    try {
        if (const auto notOwnFile = ownProgramFileProblem())
            return {SelfUpdate::Skipped, "nothing replaced: " + *notOwnFile};
        const std::filesystem::path program = ownProgramFile();
        removeProgramLeftovers(program);

        const auto fetched = fetchManifest(BOOTSTRAPPER_MANIFEST_URL, bootstrapperManifest(PLATFORM_NAME), context);
        if (!fetched) return {SelfUpdate::Failed, describe(fetched.failure())};
        const Manifest& release = *fetched;
        const std::string published = "v" + release.version + " is published, v" + BOOTSTRAPPER_VERSION + " runs";
        const auto running = parseVersion(BOOTSTRAPPER_VERSION);
        const auto offered = parseVersion(release.version);
        if (!running || !offered) return {SelfUpdate::Failed, "the published version " + release.version + " does not parse"};
        if (!isOlderThan(*running, *offered)) return {SelfUpdate::Current, published};
        if (const Offer offer = offerTo(installId, release); !offer.offered)
            return {SelfUpdate::Current, published + "; " + notOfferedYet(offer)};
        const std::filesystem::path rejected = rejectedRecordPath(context.installDir);
        if (wasRejected(rejected, release.version))
            return {SelfUpdate::Skipped, published + ", but it was tried and rejected before"};
        if (isProgramFileOf(program, release))
            return {SelfUpdate::Current, published + ", but its file is this program's own"};
        if (const auto problem = replaceProblem(program, newProgramPath(program)))
            return {SelfUpdate::Skipped, published + "; " + *problem};

        printLine(message::selfUpdating(BOOTSTRAPPER_VERSION, release.version));
        if (const auto old = replacedProgramPath(program))
            log.write("self-update", "v" + release.version + " takes the program's place next: should "
                                         + program.u8string() + " be missing after this run, rename "
                                         + old->filename().u8string() + " beside it back to "
                                         + program.filename().u8string());
        if (const Result<void> installed = installProgram(program, release, rejected); !installed)
            return {SelfUpdate::Failed, published + "; " + describe(installed.failure())};
        printLine(message::SELF_UPDATED);
        return {SelfUpdate::Updated, published + "; it takes the program's place"};
    } catch (const std::exception& error) {
        return {SelfUpdate::Failed, error.what()};
    }
}
