#include "app/self_update.h"

#include "app/console.h"
#include "launcher/manifest.h"
#include "launcher/program_update.h"
#include "launcher/release_signature.h"
#include "launcher/version.h"
#include "platform/program_file.h"
#include "settings/settings.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

SelfUpdateResult updateBootstrapper(const ManifestContext& context)
{
    if (RELEASE_KEYS.empty()) return {SelfUpdate::Off, "no release keys are built in"};
    try {
        const std::filesystem::path program = ownProgramFile();
        removeProgramLeftovers(program);

        const auto fetched = fetchManifest(BOOTSTRAPPER_MANIFEST_URL, bootstrapperManifest(PLATFORM_NAME), context);
        if (!fetched) return {SelfUpdate::Failed, fetched.failure().cause};
        const Manifest& release = *fetched;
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
        if (const auto failed = installProgram(program, release)) return {SelfUpdate::Failed, published + "; " + *failed};
        printLine("Bootstrapper updated; the new version starts next time.");
        return {SelfUpdate::Updated, published + "; it takes the program's place"};
    } catch (const std::exception& error) {
        return {SelfUpdate::Failed, error.what()};
    }
}
