#include "launcher/update/previous_release.h"

#include <gtest/gtest.h>

namespace {

Result<Manifest> previous(const std::string& version, std::optional<int> java = std::nullopt)
{
    Manifest manifest;
    manifest.version = version;
    manifest.java = java;
    return manifest;
}

TEST(PreviousRelease, StandsInOnlyForANewerReleaseThatWasNotSetAsideAndWithAJavaFound)
{
    const Failure notFound{"Server answered HTTP 404", "HTTP status 404", STATUS_NOT_FOUND};
    const Failure refused{"the manifest is not readable, or not signed by a built-in release key", ""};
    const struct {
        const char* what;
        Result<Manifest> read;
        std::string failed; // a version set aside, none when empty
        std::optional<JavaRuntime> runtime;
        std::string refusal; // empty: it will do
    } cases[] = {
        {"an older release", previous("1.1.0"), "", std::nullopt, ""},
        {"older by its second number", previous("1.1.9"), "", std::nullopt, ""},
        {"newer as numbers, older as text", previous("1.10.0"), "", std::nullopt,
         "v1.10.0, the previous release, is not older than v1.2.0"},
        {"the same release", previous("1.2.0"), "", std::nullopt,
         "v1.2.0, the previous release, is not older than v1.2.0"},
        {"a newer release", previous("1.3.0"), "", std::nullopt,
         "v1.3.0, the previous release, is not older than v1.2.0"},
        {"a version that does not parse", previous("abc"), "", std::nullopt,
         "vabc, the previous release, is not older than v1.2.0"},
        {"a version set aside", previous("1.1.0"), "1.1.0", std::nullopt,
         "v1.1.0, the previous release, was set aside: it did not start before"},
        {"another version set aside", previous("1.1.0"), "1.2.0", std::nullopt, ""},
        {"a Java too old", previous("1.1.0", 21), "", JavaRuntime{"/jdk", 17},
         "v1.1.0, the previous release, needs Java 21; the newest Java found is 17"},
        {"a Java new enough", previous("1.1.0", 21), "", JavaRuntime{"/jdk", 21}, ""},
        {"a Java of unknown release", previous("1.1.0", 21), "", JavaRuntime{"/jdk", std::nullopt}, ""},
        {"none published", notFound, "", std::nullopt, "no previous release is published"},
        {"one refused", refused, "", std::nullopt,
         "the previous release's manifest: the manifest is not readable, or not signed by a built-in release key"},
    };
    for (const auto& c : cases) {
        InstallState state;
        if (!c.failed.empty()) state.failedJars.push_back({c.failed, "kelvralauncher_" + c.failed + ".jar"});
        const auto usable = usablePreviousRelease(c.read, "1.2.0", state, c.runtime);
        EXPECT_EQ(usable ? std::string() : describe(usable.failure()), c.refusal) << c.what;
        if (usable) EXPECT_EQ(usable->version, c.read->version) << c.what;
    }
}

} // namespace
