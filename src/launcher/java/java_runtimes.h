// The Java runtimes the launcher can be started with, in the order they are
// looked at: the one on the search path (the first folder of PATH holding the
// runtime's program, when its -version banner names OpenJDK or Oracle's
// runtime), then JAVA_HOME, then the installations the system lists (the
// registry on Windows, and the folders of JAVA_FOLDER: /usr/lib/jvm on
// Linux), then the newest of the maker's runtimes in the install folder
// (maker_runtimes.h). The places past PATH are looked at only when asked
// for, and each only once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct JavaRuntime {
    std::filesystem::path folder; // the folder of the runtime's programs
    std::optional<int> release;   // the feature release (8, 17, 21), when readable
    bool maker = false;           // the maker's own, unpacked into the install folder
};

// The feature release of a version text: "21.0.2" → 21, "1.8.0_391" → 8,
// "17" → 17, "23-ea" → 23.
std::optional<int> javaReleaseOf(const std::string& versionText);

// The release a -version banner names: the text in quotes after `version`,
// on any line.
std::optional<int> javaReleaseOfBanner(const std::string& banner);

// The text of JAVA_VERSION="…" in a runtime's release file, without quotes.
std::optional<std::string> javaVersionOfReleaseFile(const std::string& content);

// The release JAVA_VERSION="…" of a runtime's release file names.
std::optional<int> javaReleaseOfReleaseFile(const std::string& content);

// A runtime's release file, read as far as any is long.
std::string readReleaseFile(const std::filesystem::path& home);

// Whether the runtime's program answers -version within PROBE_WAIT with a
// banner that names Java.
bool answersAsJava(const std::filesystem::path& program);

// Whether a -version banner names OpenJDK ("openjdk") or Oracle's runtime
// ("java version").
bool bannerNamesJava(const std::string& banner);

// A runtime meets a requirement when its release is at least the required
// one, or unknown (a banner that cannot be read counts as new enough).
bool meets(const JavaRuntime& runtime, int requiredRelease);

class JavaRuntimes {
public:
    // note, when given, is told of each home passed over because it is not
    // an absolute path (JAVA_HOME, or one the system records): such a home
    // would be looked for in the current folder; and of each runtime passed
    // over because its -version did not answer within PROBE_WAIT.
    // makerRuntimes: the folder of the maker's runtimes, when there is one.
    explicit JavaRuntimes(std::function<void(const std::string&)> note = nullptr,
                          std::filesystem::path makerRuntimes = {})
        : note_(std::move(note)), makerRuntimes_(std::move(makerRuntimes))
    {
    }
    // The runtime on the search path, probed on first use.
    const std::optional<JavaRuntime>& onSearchPath();
    // Every runtime found, the search path's first.
    const std::vector<JavaRuntime>& all();
    // The first runtime that meets the requirement; when none does, the one
    // of the highest release (check with meets()). Without a requirement, the
    // search path's, else the first found. Empty when there is none at all.
    std::optional<JavaRuntime> choose(std::optional<int> requiredRelease);
    // Takes a maker's runtime just installed as the last place, instead of
    // the one found there before.
    void useMakerRuntime(const JavaRuntime& runtime);

private:
    std::function<void(const std::string&)> note_;
    std::filesystem::path makerRuntimes_;
    bool probed_ = false;
    bool gathered_ = false;
    std::optional<JavaRuntime> onSearchPath_;
    std::vector<JavaRuntime> all_;
};
