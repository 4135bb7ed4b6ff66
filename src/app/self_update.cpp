#include "app/self_update.h"

#include "app/console.h"
#include "app/run_log.h"
#include "launcher/manifest.h"
#include "launcher/program_update.h"
#include "launcher/release_signature.h"
#include "launcher/version.h"
#include "platform/program_file.h"
#include "settings/settings.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

SelfUpdateResult updateBootstrapper(RunLog& log)
{
    if (RELEASE_KEYS.empty()) return {SelfUpdate::Off, "no release keys are built in"};
    try {
        if (const auto notOwnFile = ownProgramFileProblem())
            return {SelfUpdate::Skipped, "nothing replaced: " + *notOwnFile};
        const std::filesystem::path program = ownProgramFile();
        removeProgramLeftovers(program);

        Manifest release;
        std::string failure;
        if (!fetchManifest(release, BOOTSTRAPPER_MANIFEST_URL, &failure, bootstrapperRelease(PLATFORM_NAME)))
            return {SelfUpdate::Failed, failure};
        const std::string published = "v" + release.version + " is published, v" + BOOTSTRAPPER_VERSION + " runs";
        bool newer = false;
        try {
            newer = isOlderThan(parseVersion(BOOTSTRAPPER_VERSION), parseVersion(release.version));
        } catch (const std::logic_error&) {
            return {SelfUpdate::Failed, "the published version " + release.version + " does not parse"};
        }
        if (!newer) return {SelfUpdate::Current, published};
        if (isProgramFileOf(program, release))
            return {SelfUpdate::Current, published + ", but its file is this program's own"};
        if (const auto problem = replaceProblem(program, newProgramPath(program)))
            return {SelfUpdate::Skipped, published + "; " + *problem};

        printLine("Updating bootstrapper from v" + BOOTSTRAPPER_VERSION + " to v" + release.version);
        if (const auto old = replacedProgramPath(program))
            log.write("self-update", "v" + release.version + " takes the program's place next: should "
                                         + program.u8string() + " be missing after this run, rename "
                                         + old->filename().u8string() + " beside it back to "
                                         + program.filename().u8string());
        if (const auto failed = installProgram(program, release)) return {SelfUpdate::Failed, published + "; " + *failed};
        printLine("Bootstrapper updated; the new version starts next time.");
        return {SelfUpdate::Updated, published + "; it takes the program's place"};
    } catch (const std::exception& error) {
        return {SelfUpdate::Failed, error.what()};
    }
}
