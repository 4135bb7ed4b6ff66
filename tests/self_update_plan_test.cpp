#include "launcher/update/self_update_plan.h"

#include <gtest/gtest.h>

namespace {

using Kind = SelfUpdateOutcome::Kind;

Result<Manifest> programRelease(const std::string& version, std::optional<int> rollout = std::nullopt)
{
    Manifest manifest;
    manifest.version = version;
    manifest.rollout = rollout;
    return manifest;
}

// Its bucket for version 1.0.1 is 5566 of 10000.
const std::string PROGRAM_INSTALL_ID = "0123456789abcdef0123456789abcdef";

const Failure MANIFEST_UNREAD{"reading the manifest", "Failed to connect to server: refused"};
// The answers of a server without the program's manifest, and of one that fails.
const Failure NOT_FOUND{"Server answered HTTP 404", "HTTP status 404", 404};
const Failure GONE{"Server answered HTTP 410", "HTTP status 410", 410};
const Failure SERVER_ERROR{"Server answered HTTP 500", "HTTP status 500", 500};
const Failure FORBIDDEN{"Server answered HTTP 403", "HTTP status 403", 403};
const std::string NOT_OWN_WHY = "this program's code comes from /opt/k, not from /lib/ld.so";
const std::string READ_ONLY_WHY = "the program's file is not writable: Read-only file system";
const Result<void> NONE;
const Result<void> NOT_OWN = Failure{NOT_OWN_WHY, ""};
const Result<void> READ_ONLY = Failure{READ_ONLY_WHY, ""};

// The facts that take I/O, in the order the plan may ask for them.
const std::vector<std::string> COSTLY_FACTS = {"own program file", "manifest", "rejected", "program file",
                                               "replaceable"};

TEST(PlanSelfUpdate, DecidesFromTheBuildThePublishedReleaseAndTheProgramsFile)
{
    const std::string newer = "v1.0.1 is published, v1.0.0 runs";
    const struct {
        const char* what;
        bool keys;
        Result<void> own;
        Result<Manifest> published;
        bool rejected;
        bool programFile;
        Result<void> replaceable;
        std::optional<Kind> kind; // none: the plan is a failure
        std::string log;          // what the log says: the outcome's text, or the failure described
        std::size_t asked;        // how many of COSTLY_FACTS were asked for
    } cases[] = {
        {"no release keys", false, NOT_OWN, programRelease("1.0.1"), true, true, READ_ONLY, Kind::Off,
         "no release keys are built in", 0},
        {"not its own program file", true, NOT_OWN, programRelease("1.0.1"), true, true, READ_ONLY, Kind::Skipped,
         "nothing replaced: " + NOT_OWN_WHY, 1},
        {"manifest unread", true, NONE, MANIFEST_UNREAD, true, true, READ_ONLY, std::nullopt, describe(MANIFEST_UNREAD),
         2},
        {"no manifest (404)", true, NONE, NOT_FOUND, true, true, READ_ONLY, Kind::Unpublished,
         "no release of the program is published", 2},
        {"no manifest (410)", true, NONE, GONE, true, true, READ_ONLY, Kind::Unpublished,
         "no release of the program is published", 2},
        {"server error", true, NONE, SERVER_ERROR, true, true, READ_ONLY, std::nullopt, describe(SERVER_ERROR), 2},
        {"forbidden", true, NONE, FORBIDDEN, true, true, READ_ONLY, std::nullopt, describe(FORBIDDEN), 2},
        {"same version published", true, NONE, programRelease("1.0.0"), true, true, READ_ONLY, Kind::Current,
         "v1.0.0 is published, v1.0.0 runs", 2},
        {"older version published", true, NONE, programRelease("0.9.9"), true, true, READ_ONLY, Kind::Current,
         "v0.9.9 is published, v1.0.0 runs", 2},
        {"unparsable version published", true, NONE, programRelease("next"), true, true, READ_ONLY, std::nullopt,
         "the published version next does not parse", 2},
        {"rollout short of the bucket", true, NONE, programRelease("1.0.1", 55), true, true, READ_ONLY, Kind::Current,
         newer + "; not offered yet: bucket 5566 of 10000, rollout 55%", 2},
        {"rollout 0", true, NONE, programRelease("1.0.1", 0), true, true, READ_ONLY, Kind::Current,
         newer + "; not offered yet: bucket 5566 of 10000, rollout 0%", 2},
        {"rejected before", true, NONE, programRelease("1.0.1"), true, true, READ_ONLY, Kind::Skipped,
         newer + ", but it was tried and rejected before", 3},
        {"its file is this program's own", true, NONE, programRelease("1.0.1"), false, true, READ_ONLY, Kind::Current,
         newer + ", but its file is this program's own", 4},
        {"folder not writable", true, NONE, programRelease("1.0.1"), false, false, READ_ONLY, Kind::Skipped,
         newer + "; " + READ_ONLY_WHY, 5},
        {"newer version published", true, NONE, programRelease("1.0.1"), false, false, NONE, Kind::Updated,
         newer + "; it takes the program's place", 5},
        {"rollout past the bucket", true, NONE, programRelease("1.0.1", 56), false, false, NONE, Kind::Updated,
         newer + "; it takes the program's place", 5},
        {"rollout 100", true, NONE, programRelease("1.0.1", 100), false, false, NONE, Kind::Updated,
         newer + "; it takes the program's place", 5},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        std::vector<std::string> versionsAsked; // what the facts of a release were asked of
        SelfUpdateFacts facts;
        facts.keysBuiltIn = c.keys;
        facts.running = "1.0.0";
        facts.installId = PROGRAM_INSTALL_ID;
        facts.ownProgramFile = [&] {
            asked.push_back("own program file");
            return c.own;
        };
        facts.published = [&] {
            asked.push_back("manifest");
            return c.published;
        };
        facts.rejectedBefore = [&](const std::string& version) {
            asked.push_back("rejected");
            versionsAsked.push_back(version);
            return c.rejected;
        };
        facts.isProgramFile = [&](const Manifest& release) {
            asked.push_back("program file");
            versionsAsked.push_back(release.version);
            return c.programFile;
        };
        facts.replaceable = [&] {
            asked.push_back("replaceable");
            return c.replaceable;
        };

        const SelfUpdatePlan plan = planSelfUpdate(facts);
        EXPECT_EQ(asked, std::vector<std::string>(COSTLY_FACTS.begin(), COSTLY_FACTS.begin() + c.asked)) << c.what;
        const std::string version = c.published ? c.published->version : "";
        for (const std::string& release : versionsAsked) EXPECT_EQ(release, version) << c.what;
        ASSERT_EQ(bool(plan.outcome), c.kind.has_value()) << c.what;
        if (c.kind) {
            EXPECT_EQ(plan.outcome->kind, *c.kind) << c.what;
            EXPECT_EQ(plan.outcome->log, c.log) << c.what;
        } else {
            EXPECT_EQ(describe(plan.outcome.failure()), c.log) << c.what;
        }
        ASSERT_EQ(plan.install.has_value(), c.kind == Kind::Updated) << c.what;
        if (plan.install) {
            EXPECT_EQ(plan.install->version, version) << c.what;
            EXPECT_EQ(plan.published + "; it takes the program's place", c.log) << c.what;
        }
    }
}

} // namespace
