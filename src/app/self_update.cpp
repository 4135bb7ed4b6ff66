/*
 * Collects what is known of this program as values and callbacks, lets planSelfUpdate decide from
 * them, and carries the decision out. A plan without a release to install ends the run with the
 * plan's outcome. Otherwise the way back is logged, the program's file is replaced, and only then
 * is the installed apps' entry told the new version. A failed replacement returns before that
 * entry is touched.
 */
#include "app/self_update.h"

#include "app/console.h"
#include "app/messages.h"
#include "app/run_log.h"
#include "launcher/release/release_signature.h"
#include "launcher/update/program_update.h"
#include "platform/installed_app.h"
#include "platform/program_file.h"
#include "settings/settings.h"
#include "transfer/guarded.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// What the log says of the program's entry in the installed apps once the
// entry has been told the new version.
std::string described(const InstalledAppRecord& record, const std::string& version)
{
    // Failed and NoEntry leave the switch for the sentence below it, but the caller asks only for
    // records other than NoEntry.
    switch (record.kind) {
    case InstalledAppRecord::Kind::Written:
        return UNINSTALL_ENTRY + " now gives v" + version;
    case InstalledAppRecord::Kind::OtherFolder:
        return UNINSTALL_ENTRY + " is another folder's ("
               + (record.detail.empty() ? std::string("it names none") : record.detail) + "): left as it is";
    case InstalledAppRecord::Kind::Failed:
    case InstalledAppRecord::Kind::NoEntry:
        break;
    }
    return UNINSTALL_ENTRY + " could not be updated: " + record.detail;
}

} // namespace

Result<SelfUpdateOutcome> updateBootstrapper(const ManifestContext& context, const std::string& installId, RunLog& log)
{
    // The header promises that nothing is thrown, so all the work, the callbacks' included, runs
    // inside guarded.
    return guarded([&]() -> Result<SelfUpdateOutcome> {
        const fs::path rejected = rejectedRecordPath(context.installDir);
        SelfUpdateFacts facts;
        facts.keysBuiltIn = !RELEASE_KEYS.empty();
        facts.running = BOOTSTRAPPER_VERSION;
        facts.installId = installId;
        // Given as a callback, like the other costly facts, so that a check of files or a download
        // runs only when the plan asks for it. Those that capture do so by reference and must not
        // outlive this block.
        facts.ownProgramFile = [] { return unlessProblem(ownProgramFileProblem()); };
        facts.published = [&] {
            // Leftovers of an earlier replacement go before the manifest is fetched, and so before
            // a new program could be written.
            removeProgramLeftovers(ownProgramFile());
            return fetchManifest(BOOTSTRAPPER_MANIFEST_URL, bootstrapperManifest(PLATFORM_NAME), context);
        };
        facts.rejectedBefore = [&](const std::string& version) { return wasRejected(rejected, version); };
        facts.isProgramFile = [](const Manifest& release) { return isProgramFileOf(ownProgramFile(), release); };
        facts.replaceable = [] {
            const fs::path program = ownProgramFile();
            return unlessProblem(replaceProblem(program, newProgramPath(program)));
        };
        const SelfUpdatePlan plan = planSelfUpdate(facts);
        if (!plan.install) return plan.outcome;

        // Refers into plan, which must stay alive until the last use of release below.
        const Manifest& release = *plan.install;
        const fs::path program = ownProgramFile();
        printLine(message::selfUpdating(BOOTSTRAPPER_VERSION, release.version));
        // Must come before installProgram: if the run ends halfway through the swap, this line is
        // the user's guide to restoring the program. Without a path for the replaced program there
        // is nothing to rename back, and nothing is logged.
        if (const auto old = replacedProgramPath(program))
            log.write("self-update", "v" + release.version + " takes the program's place next: should "
                                         + program.u8string() + " be missing after this run, rename "
                                         + old->filename().u8string() + " beside it back to "
                                         + program.filename().u8string());
        // Puts what was published before the step that failed, so the result tells which release
        // the failure concerns.
        if (const Result<void> installed = installProgram(program, release, rejected); !installed)
            return Failure{plan.published + "; " + installed.failure().step, installed.failure().cause};
        printLine(message::SELF_UPDATED);
        // The setup program's entry follows, when it is this program's.
        const InstalledAppRecord record =
            recordInstalledVersion(UNINSTALL_ENTRY, program.parent_path(), release.version);
        if (record.kind != InstalledAppRecord::Kind::NoEntry)
            log.write("uninstall entry", described(record, release.version));
        return plan.outcome;
    });
}
