/*
 * Finds the Java runtimes of this machine and picks one for a required release. A runtime in a
 * home folder is known by its release file, and its program is started only when that file gives
 * no release; the one on the search path is always started. JavaRuntimes remembers its results in
 * two stages: onSearchPath fills onSearchPath_, all builds all_ on top of it, and choose enters
 * the second stage only when the first does not settle the matter. The order of all_ is the order
 * of preference.
 */
#include "launcher/java/java_runtimes.h"

#include "base/text.h"
#include "launcher/java/maker_runtimes.h"
#include "platform/command.h"
#include "platform/java_runtime.h"
#include "platform/search_path.h"
#include "settings/settings.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_RELEASE_DIGITS = 4;
constexpr std::streamsize RELEASE_FILE_LIMIT = 64 * 1024;

// The number at the start of text, if any (at most MAX_RELEASE_DIGITS digits).
std::optional<int> leadingNumber(const std::string& text, std::size_t& end)
{
    end = 0;
    while (end < text.size() && isDigit(text[end])) ++end;
    // Four digits keep std::stoi far from overflow. A longer run of digits gives nothing rather
    // than a shortened number.
    if (end == 0 || end > MAX_RELEASE_DIGITS) return std::nullopt;
    return std::stoi(text.substr(0, end));
}

using Note = std::function<void(const std::string&)>;

// What the runtime's program says to -version; "" when it cannot be run, or
// did not answer in time (it is then ended, and the note says so).
std::string probe(const fs::path& program, const Note& note)
{
    try {
        CommandOutput answer = captureOutput(program, {"-version"}, PROBE_WAIT);
        if (answer.ended) return std::move(answer.output);
        if (note)
            note(program.u8string() + " did not answer -version within " + std::to_string(PROBE_WAIT.count())
                 + " ms; ended, and passed over");
        // Output that came before the time ran out is dropped, so a slow program looks like one
        // without a banner, and bannerNamesJava turns it down.
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

// A runtime in a home folder: its programs in bin, its release from the
// release file, else from its banner. Nothing when its program is missing or
// its banner names no Java.
std::optional<JavaRuntime> runtimeInHome(const fs::path& home, const Note& note)
{
    const fs::path folder = home / "bin";
    std::error_code error;
    // With an empty home, folder would be the relative path bin, looked up in the current folder.
    if (home.empty() || !fs::is_regular_file(folder / JAVA_PROGRAM, error)) return std::nullopt;
    // A release file that can be read settles the matter without starting a process; only a
    // missing or unreadable release leads on to the probe.
    if (const auto release = javaReleaseOfReleaseFile(readReleaseFile(home))) return JavaRuntime{folder, release};
    const std::string banner = probe(folder / JAVA_PROGRAM, note);
    if (!bannerNamesJava(banner)) return std::nullopt;
    return JavaRuntime{folder, javaReleaseOfBanner(banner)};
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    // Links are resolved before comparing, so a home reached through a link and its target count
    // as one folder. The weak form also accepts paths whose last parts do not exist.
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

} // namespace

std::optional<int> javaReleaseOf(const std::string& versionText)
{
    std::size_t end = 0;
    const auto first = leadingNumber(versionText, end);
    // Up to Java 8 the feature release came second: 1.8.0_391.
    if (first == 1 && end < versionText.size() && versionText[end] == '.') {
        // For 1.8.0_391, end is 1 and the text behind the dot, 8.0_391, gives 8. A plain 1 has no
        // dot and stays 1.
        std::size_t secondEnd = 0;
        return leadingNumber(versionText.substr(end + 1), secondEnd);
    }
    return first;
}

std::optional<int> javaReleaseOfBanner(const std::string& banner)
{
    // The opening quote belongs to the mark, so the version text starts right behind it: openjdk
    // version "21.0.2" yields 21.0.2, and from that 21.
    const std::string mark = "version \"";
    const auto start = banner.find(mark);
    if (start == std::string::npos) return std::nullopt;
    const auto textStart = start + mark.size();
    const auto textEnd = banner.find('"', textStart);
    if (textEnd == std::string::npos) return std::nullopt;
    return javaReleaseOf(banner.substr(textStart, textEnd - textStart));
}

std::optional<std::string> javaVersionOfReleaseFile(const std::string& content)
{
    std::istringstream lines(content);
    const std::string key = "JAVA_VERSION=";
    for (std::string line; std::getline(lines, line);) {
        // The key must open the line and includes the equals sign, so a line such as
        // JAVA_VERSION_DATE= is passed over.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        // The file is read in binary mode and getline cuts only at the line feed, so a carriage
        // return would otherwise stay at the end of the value.
        value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '"' || c == '\r'; }),
                    value.end());
        return value;
    }
    return std::nullopt;
}

std::optional<int> javaReleaseOfReleaseFile(const std::string& content)
{
    const auto version = javaVersionOfReleaseFile(content);
    return version ? javaReleaseOf(*version) : std::nullopt;
}

std::string readReleaseFile(const fs::path& home)
{
    std::ifstream in(home / "release", std::ios::binary);
    std::string content(static_cast<std::size_t>(RELEASE_FILE_LIMIT), '\0');
    in.read(content.data(), RELEASE_FILE_LIMIT);
    // gcount is 0 when the file could not be opened, which makes the result empty; a file past the
    // limit is cut there.
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

bool answersAsJava(const fs::path& program)
{
    return bannerNamesJava(probe(program, nullptr));
}

bool bannerNamesJava(const std::string& banner)
{
    return banner.find("openjdk") != std::string::npos || banner.find("java version") != std::string::npos;
}

bool meets(const JavaRuntime& runtime, int requiredRelease)
{
    return !runtime.release || *runtime.release >= requiredRelease;
}

const std::optional<JavaRuntime>& JavaRuntimes::onSearchPath()
{
    if (probed_) return onSearchPath_;
    // Set before the search, so that finding nothing is remembered too and the program is not
    // started again at the next call.
    probed_ = true;
    const fs::path java = findOnSearchPath(JAVA_PROGRAM);
    if (java.empty()) return onSearchPath_;
    const std::string banner = probe(java, note_);
    if (bannerNamesJava(banner)) onSearchPath_ = JavaRuntime{java.parent_path(), javaReleaseOfBanner(banner)};
    return onSearchPath_;
}

const std::vector<JavaRuntime>& JavaRuntimes::all()
{
    if (gathered_) return all_;
    gathered_ = true;
    if (onSearchPath()) all_.push_back(*onSearchPath_);
    // JAVA_HOME must stay at index 0: the note below tells it from the recorded homes by that
    // index.
    std::vector<fs::path> homes{javaHomeVariable()};
    for (const fs::path& home : installedJavaHomes(JAVA_FOLDER)) homes.push_back(home);
    for (std::size_t i = 0; i < homes.size(); ++i) {
        const fs::path& home = homes[i];
        // An empty home passes this test without a note; runtimeInHome drops it.
        if (!home.empty() && !home.is_absolute()) {
            if (note_)
                note_((i == 0 ? "JAVA_HOME " : "the recorded Java home ") + home.u8string()
                      + " is not an absolute path; ignored");
            continue;
        }
        // Compared by the bin folder, which is what a JavaRuntime holds. A home already listed is
        // skipped before it could cost another probe.
        const bool seen = std::any_of(all_.begin(), all_.end(),
                                      [&](const JavaRuntime& known) { return sameFolder(known.folder, home / "bin"); });
        if (seen) continue;
        if (auto runtime = runtimeInHome(home, note_)) all_.push_back(std::move(*runtime));
    }
    if (const auto newest = makerRuntimes_.empty() ? std::nullopt : newestMakerRuntime(makerRuntimes_))
        if (auto runtime = runtimeInHome(newest->home, note_)) {
            // The mark is what useMakerRuntime later finds this entry by.
            runtime->maker = true;
            all_.push_back(std::move(*runtime));
        }
    return all_;
}

void JavaRuntimes::useMakerRuntime(const JavaRuntime& runtime)
{
    // Gathering has to come first. Otherwise a later all() would append the other runtimes behind
    // this one, and it would no longer be last. The runtime passed in must have maker set, or the
    // next call will not replace it, and it must not refer to an element of all_, which the erase
    // may move or destroy.
    all();
    all_.erase(std::remove_if(all_.begin(), all_.end(), [](const JavaRuntime& found) { return found.maker; }),
               all_.end());
    all_.push_back(runtime);
}

std::optional<JavaRuntime> JavaRuntimes::choose(std::optional<int> requiredRelease)
{
    // The search path's runtime, when it will do, costs no further look.
    if (onSearchPath() && (!requiredRelease || meets(*onSearchPath_, *requiredRelease))) return onSearchPath_;
    const auto& runtimes = all();
    if (runtimes.empty()) return std::nullopt;
    if (!requiredRelease) return runtimes.front();
    for (const JavaRuntime& runtime : runtimes)
        if (meets(runtime, *requiredRelease)) return runtime;
    // Of equal releases the earlier place wins: with 8, 17 and 17 found and 21 required, the first
    // 17 is returned, so a result alone does not mean that the requirement is met.
    return *std::max_element(runtimes.begin(), runtimes.end(), [](const JavaRuntime& a, const JavaRuntime& b) {
        return *a.release < *b.release; // none meets, so every release is known
    });
}
