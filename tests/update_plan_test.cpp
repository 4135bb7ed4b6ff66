/*
 * Checks the decision of planUpdate() with two tables of cases, without files or network. Small
 * builders turn short values into its inputs: the installed jars, the published manifest or the
 * failure to read it, and the Java runtime found. Each row gives these inputs and the expected
 * plan, and one loop per table runs the rows with the same install ID, so the bucket for 1.4.2
 * stays fixed. The first table weighs version, rollout and Java against each other; the second
 * adds a jar whose version failed before.
 */
#include "launcher/update/update_plan.h"

#include <gtest/gtest.h>

namespace {

using Action = UpdatePlan::Action;
using Fault = UpdatePlan::Fault;

// An install folder with one jar of this version text (none when empty).
InstallState installed(const std::string& version)
{
    InstallState state;
    if (version.empty()) return state;
    // The text "next" stands for a jar whose version can't be parsed and goes to the list of
    // unreadable jars; other texts are filed as normal jars.
    const InstalledJar jar{version, "kelvralauncher_" + version + ".jar"};
    (version == "next" ? state.unreadableJars : state.jars).push_back(jar);
    return state;
}

Result<Manifest> published(const std::string& version, std::optional<int> java = std::nullopt,
                           std::optional<int> rollout = std::nullopt)
{
    Manifest manifest;
    manifest.version = version;
    manifest.java = java;
    manifest.rollout = rollout;
    return manifest;
}

// Its bucket for version 1.4.2 is 5566 of 10000.
const std::string INSTALL_ID = "0123456789abcdef0123456789abcdef";

// Used as a table value in place of a manifest. Its cause is compared again in the plan, to see
// that it is passed on.
const Failure UNREAD{"reading the manifest", "Failed to connect to server: refused"};

// There are two levels of "not known": runtime(std::nullopt) is a Java that was found but whose
// release is unknown, while a plain std::nullopt in a row means that no Java was found.
std::optional<JavaRuntime> runtime(std::optional<int> release)
{
    return JavaRuntime{"/jdk", release};
}

TEST(PlanUpdate, DecidesFromWhatIsInstalledPublishedAndFound)
{
    // Members with defaults come last, so a row can stop at its last unusual value. The rows also
    // fix the order of the checks: a version that isn't newer ends the matter before rollout or
    // Java count, and with a jar installed, a rollout that falls short ends it before Java does.
    // With nothing installed, a published 0.0.0 is still nothing to do.
    const struct {
        const char* what;
        std::string installed;
        Result<Manifest> published;
        std::optional<JavaRuntime> runtime;
        Action action;
        // Filled only for a download; the other actions expect it empty.
        std::string version = {};
        // True in the rows that download with nothing installed, where no older jar is there to
        // fall back on.
        bool firstInstallIfFailed = false;
        Fault fault = Fault::None;
        int requiredJava = 0;
        // True where nothing is installed and the rollout falls short of the bucket. The Java
        // check still applies then, as the row with rollout 10 and Java 17 shows.
        bool previousInstead = false;
    } cases[] = {
        {"up to date", "1.4.2", published("1.4.2"), std::nullopt, Action::NothingToDo},
        {"installed is newer", "1.5.0", published("1.4.2"), std::nullopt, Action::NothingToDo},
        {"numbers, not text", "1.10.0", published("1.9.9"), std::nullopt, Action::NothingToDo},
        {"newer published", "1.4.1", published("1.4.2"), std::nullopt, Action::Download, "1.4.2"},
        {"nothing installed", "", published("1.4.2"), std::nullopt, Action::Download, "1.4.2", true},
        {"nothing installed, zero published", "", published("0.0.0"), std::nullopt, Action::NothingToDo},
        {"manifest unread", "1.4.1", UNREAD, std::nullopt, Action::CheckFailed, "", false, Fault::ManifestUnread},
        {"manifest unread, nothing installed", "", UNREAD, std::nullopt, Action::FirstInstall, "", false,
         Fault::ManifestUnread},
        {"published version unreadable", "1.4.1", published("abc"), std::nullopt, Action::CheckFailed, "", false,
         Fault::VersionUnread},
        {"published version unreadable, nothing installed", "", published("abc"), std::nullopt, Action::FirstInstall,
         "", false, Fault::VersionUnread},
        {"installed version unreadable", "next", published("1.4.2"), std::nullopt, Action::CheckFailed, "", false,
         Fault::VersionUnread},
        {"Java too old", "1.4.1", published("1.4.2", 21), runtime(17), Action::NeedsNewerJava, "", false, Fault::None,
         21},
        {"Java too old, nothing installed", "", published("1.4.2", 21), runtime(17), Action::NeedsNewerJava, "", false,
         Fault::None, 21},
        {"Java new enough", "1.4.1", published("1.4.2", 21), runtime(21), Action::Download, "1.4.2"},
        {"Java of unknown release counts as new enough", "1.4.1", published("1.4.2", 21), runtime(std::nullopt),
         Action::Download, "1.4.2"},
        {"no requirement published", "1.4.1", published("1.4.2"), runtime(8), Action::Download, "1.4.2"},
        {"Java too old, but nothing to update", "1.4.2", published("1.4.2", 21), runtime(17), Action::NothingToDo},
        {"rollout 0", "1.4.1", published("1.4.2", std::nullopt, 0), std::nullopt, Action::NotOfferedYet},
        {"rollout short of the bucket", "1.4.1", published("1.4.2", std::nullopt, 55), std::nullopt,
         Action::NotOfferedYet},
        {"rollout past the bucket", "1.4.1", published("1.4.2", std::nullopt, 56), std::nullopt, Action::Download,
         "1.4.2"},
        {"rollout 100", "1.4.1", published("1.4.2", std::nullopt, 100), std::nullopt, Action::Download, "1.4.2"},
        {"rollout 0, nothing installed", "", published("1.4.2", std::nullopt, 0), std::nullopt, Action::Download,
         "1.4.2", true, Fault::None, 0, true},
        {"rollout short of the bucket, nothing installed", "", published("1.4.2", std::nullopt, 55), std::nullopt,
         Action::Download, "1.4.2", true, Fault::None, 0, true},
        {"rollout past the bucket, nothing installed", "", published("1.4.2", std::nullopt, 56), std::nullopt,
         Action::Download, "1.4.2", true},
        {"not offered, Java too old, nothing installed", "", published("1.4.2", 21, 10), runtime(17),
         Action::NeedsNewerJava, "", false, Fault::None, 21, true},
        {"rollout 0, up to date", "1.4.2", published("1.4.2", std::nullopt, 0), std::nullopt, Action::NothingToDo},
        {"not offered yet, so no Java asked for", "1.4.1", published("1.4.2", 21, 0), runtime(17),
         Action::NotOfferedYet},
    };
    for (const auto& c : cases) {
        const UpdatePlan plan = planUpdate(installed(c.installed), c.published, c.runtime, INSTALL_ID);
        // The checks don't stop the loop, so one run reports each row that fails; c.what tells
        // which one it was.
        EXPECT_EQ(plan.action, c.action) << c.what;
        EXPECT_EQ(plan.version, c.version) << c.what;
        EXPECT_EQ(plan.firstInstallIfFailed, c.firstInstallIfFailed) << c.what;
        EXPECT_EQ(plan.fault, c.fault) << c.what;
        EXPECT_EQ(plan.requiredJava, c.requiredJava) << c.what;
        EXPECT_EQ(plan.previousInstead, c.previousInstead) << c.what;
        if (c.action == Action::NeedsNewerJava) {
            // Reading c.runtime needs a value there: a row that expects NeedsNewerJava must name a
            // runtime.
            EXPECT_EQ(plan.newestJava.release, c.runtime->release) << c.what;
        }
        if (c.action == Action::NotOfferedYet || c.previousInstead) {
            // The rollout is a percentage and the bucket one of 10000, so 55 reaches 5500, short
            // of 5566, and 56 reaches 5600, past it. The rows with 55 and 56 sit on either side of
            // that edge.
            EXPECT_EQ(plan.offer.bucket, 5566u) << c.what;
            // Only valid for a row with a manifest, so a row built on UNREAD must not expect
            // either of these outcomes.
            EXPECT_EQ(plan.offer.rollout, c.published->rollout) << c.what;
        }
        if (c.fault == Fault::ManifestUnread) {
            EXPECT_EQ(plan.cause.cause, UNREAD.cause) << c.what;
        }
        if (c.fault == Fault::VersionUnread) {
            // For a version that doesn't parse, the step carries the whole message and the cause
            // stays empty, unlike an unread manifest, which brings a cause of its own.
            EXPECT_EQ(plan.cause.step, "a version does not parse") << c.what;
            EXPECT_EQ(plan.cause.cause, "") << c.what;
        }
    }
}

// A version that failed before must not be offered again, yet must not block a newer one. It
// counts in the comparison like an installed one: with 1.4.2 failed, a published 1.4.2 is nothing
// to do and 1.4.3 is a download. An older failure, 1.4.0 beside an installed 1.4.1, changes
// nothing.
TEST(PlanUpdate, AVersionSetAsideCountsAsInstalled)
{
    const struct {
        const char* what;
        std::string installed;
        std::string failed;
        Result<Manifest> published;
        Action action;
        std::string version = {};
        // A failed jar isn't one to fall back on: when it is the only one, a download still
        // expects true here. An unread manifest, though, gives CheckFailed and not FirstInstall,
        // unlike an empty folder.
        bool firstInstallIfFailed = false;
        bool previousInstead = false;
    } cases[] = {
        {"the version that failed is published", "1.4.1", "1.4.2", published("1.4.2"), Action::NothingToDo},
        {"a newer one is published", "1.4.1", "1.4.2", published("1.4.3"), Action::Download, "1.4.3"},
        {"an older one failed", "1.4.1", "1.4.0", published("1.4.2"), Action::Download, "1.4.2"},
        {"only the failed one is there", "", "1.4.2", published("1.4.2"), Action::NothingToDo},
        {"only the failed one, a newer published", "", "1.4.2", published("1.4.3"), Action::Download, "1.4.3", true},
        {"only the failed one, manifest unread", "", "1.4.2", UNREAD, Action::CheckFailed},
        {"a newer one is published at rollout 0", "1.4.1", "1.4.2", published("1.4.3", std::nullopt, 0),
         Action::NotOfferedYet},
        {"only the failed one, a newer one at rollout 0", "", "1.4.2", published("1.4.3", std::nullopt, 0),
         Action::Download, "1.4.3", true, true},
    };
    for (const auto& c : cases) {
        InstallState state = installed(c.installed);
        // Added to whatever installed() built, so a row with an empty `installed` has the failed
        // jar alone.
        state.failedJars.push_back({c.failed, "kelvralauncher_" + c.failed + ".jar"});
        const UpdatePlan plan = planUpdate(state, c.published, std::nullopt, INSTALL_ID);
        EXPECT_EQ(plan.action, c.action) << c.what;
        EXPECT_EQ(plan.version, c.version) << c.what;
        EXPECT_EQ(plan.firstInstallIfFailed, c.firstInstallIfFailed) << c.what;
        EXPECT_EQ(plan.previousInstead, c.previousInstead) << c.what;
    }
}

} // namespace
