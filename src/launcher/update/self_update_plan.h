// Whether this program updates itself, and why not: one decision from the
// build (release keys), its own file, the update server's manifest of the
// program (or why that could not be read), the running version, the staged
// rollout, the rejected releases and whether the program's file can be
// replaced. It does no I/O and prints nothing; the facts that take I/O are
// functions of the caller, each asked for only once the decision comes to
// it, so that a run with nothing newer published reads no more than the
// manifest. The self-update carries the plan out.
#pragma once

#include "launcher/release/manifest.h"
#include "transfer/result.h"

#include <functional>
#include <optional>
#include <string>

// What a self-update came to, and what the log says of it.
struct SelfUpdateOutcome {
    enum class Kind {
        Off,         // no release keys are built in: nothing was looked for
        Unpublished, // the server has no release of the program: its manifest's address answered 404 or 410
        Current,     // nothing newer is offered to this install, or the release's file is the program's own
        Skipped, // the program's file is not its own, the release was rejected before, or the file cannot be replaced
        Updated, // the new program is in place
    };
    Kind kind;
    std::string log;
};

// What the plan is made from. The functions are asked in this order, each
// only when the answers before it leave the decision open, and each at most
// once; what they throw comes out of planSelfUpdate.
struct SelfUpdateFacts {
    bool keysBuiltIn = false; // without release keys the program never updates itself
    std::string running;      // this program's version
    std::string installId;    // this install's, which places it in a staged rollout (rollout.h)
    // Whether the program's file is its own; the failure says why not (platform/program_file.h).
    std::function<Result<void>()> ownProgramFile;
    // The program's own manifest for this platform as the update server publishes it.
    std::function<Result<Manifest>()> published;
    // Whether this version was tried and rejected before (program_update.h).
    std::function<bool(const std::string& version)> rejectedBefore;
    // Whether the program's file already is this release.
    std::function<bool(const Manifest& release)> isProgramFile;
    // Whether this user can replace the program's file; the failure says why not.
    std::function<Result<void>()> replaceable;
};

struct SelfUpdatePlan {
    // The release to put in the program's place; nothing when there is none.
    std::optional<Manifest> install;
    // What the self-update comes to: with a release to install, once it is in place.
    Result<SelfUpdateOutcome> outcome;
    // "v<published> is published, v<running> runs" once a manifest was read
    // (what the log of a failed install begins with), else empty.
    std::string published;
};

SelfUpdatePlan planSelfUpdate(const SelfUpdateFacts& facts);
