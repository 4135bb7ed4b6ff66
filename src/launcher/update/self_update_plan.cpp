/*
 * Walks a chain of early returns in which each step either ends the plan or lets the next fact be
 * asked for. The steps that need no manifest come first, then the versions, the rollout and the
 * release's own file are weighed. A plan that reaches the end is the one that carries a release to
 * install.
 */
#include "launcher/update/self_update_plan.h"

#include "launcher/release/rollout.h"
#include "launcher/version.h"

namespace {

using Kind = SelfUpdateOutcome::Kind;

// Ends the plan without a release but as a success; published stays empty when no manifest has
// been read by then.
SelfUpdatePlan done(Kind kind, std::string log, std::string published = {})
{
    return {std::nullopt, SelfUpdateOutcome{kind, std::move(log)}, std::move(published)};
}

} // namespace

SelfUpdatePlan planSelfUpdate(const SelfUpdateFacts& facts)
{
    if (!facts.keysBuiltIn) return done(Kind::Off, "no release keys are built in");
    if (const Result<void> own = facts.ownProgramFile(); !own)
        return done(Kind::Skipped, "nothing replaced: " + describe(own.failure()));

    const Result<Manifest> fetched = facts.published();
    // A 404 or 410 is an ordinary outcome; any other failure is passed on as a failed Result.
    if (!fetched && (fetched.failure().status == STATUS_NOT_FOUND || fetched.failure().status == 410))
        return done(Kind::Unpublished, "no release of the program is published");
    if (!fetched) return {std::nullopt, fetched.failure(), {}};
    const Manifest& release = *fetched;
    const std::string published = "v" + release.version + " is published, v" + facts.running + " runs";
    const auto running = parseVersion(facts.running);
    const auto offered = parseVersion(release.version);
    if (!running || !offered)
        return {std::nullopt, Failure{"the published version " + release.version + " does not parse", ""}, published};

    // Equal versions end here too, and so does a running 1.4.0 against a published 1.3.9: the
    // program is never downgraded.
    if (!isOlderThan(*running, *offered)) return done(Kind::Current, published, published);
    if (const Offer offer = offerTo(facts.installId, release); !offer.offered)
        return done(Kind::Current, published + "; " + notOfferedYet(offer), published);
    if (facts.rejectedBefore(release.version))
        return done(Kind::Skipped, published + ", but it was tried and rejected before", published);
    if (facts.isProgramFile(release))
        return done(Kind::Current, published + ", but its file is this program's own", published);
    if (const Result<void> replaceable = facts.replaceable(); !replaceable)
        return done(Kind::Skipped, published + "; " + describe(replaceable.failure()), published);
    return {release, SelfUpdateOutcome{Kind::Updated, published + "; it takes the program's place"}, published};
}
