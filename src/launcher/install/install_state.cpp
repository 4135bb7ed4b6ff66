/*
 * Turns one listing of the install folder into an InstallState and answers from it which jar to
 * start and with which Java runtime. readInstallState() sorts the regular files into jars,
 * unreadable jars and jars set aside; addInstalledJar(), setAside() and forgetFile() then mirror
 * later changes on disk without a new listing. The order of the vectors carries meaning, as
 * newest() and highestVersion() read their ends. chooseStart() picks jar and program, and
 * launchLauncher() runs that choice.
 */
#include "launcher/install/install_state.h"

#include "base/path_suffix.h"
#include "base/text.h"
#include "launcher/install/jar_name.h"
#include "launcher/java/java_requirement.h"
#include "launcher/version.h"
#include "platform/java_runtime.h"
#include "platform/launch.h"
#include "platform/plain_file.h"
#include "settings/settings.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

bool versionOrder(const InstalledJar& a, const InstalledJar& b)
{
    // Both version texts must parse, as the results are dereferenced unchecked; addJar() tests
    // this before it sorts a jar in.
    return isOlderThan(*parseVersion(a.version), *parseVersion(b.version));
}

// Files the state knows of; a name it holds already is not added twice.
void addFile(InstallState& state, const std::string& name)
{
    if (std::find(state.files.begin(), state.files.end(), name) == state.files.end()) state.files.push_back(name);
}

const std::string FAILED_SUFFIX = ".failed";

// After the last jar that is not newer: the folder's order among equal versions.
void insertInOrder(std::vector<InstalledJar>& jars, const InstalledJar& jar)
{
    jars.insert(std::upper_bound(jars.begin(), jars.end(), jar, versionOrder), jar);
}

bool hasFile(const InstallState& state, const std::string& name)
{
    return std::find(state.files.begin(), state.files.end(), name) != state.files.end();
}

// The jar a record of a version set aside is of; nothing for any other name.
std::optional<std::string> failedJarName(const std::string& name)
{
    if (!endsWith(name, FAILED_SUFFIX)) return std::nullopt;
    const std::string jar = name.substr(0, name.size() - FAILED_SUFFIX.size());
    // The version must parse because failedJars is sorted by it. A record whose version does not
    // parse gives no entry there, yet readInstallState() still keeps its jar out by the record's
    // name.
    if (!isLauncherJarName(jar) || !parseVersion(launcherJarVersion(jar))) return std::nullopt;
    return jar;
}

void addJar(InstallState& state, const std::string& name)
{
    InstalledJar jar{launcherJarVersion(name), state.folder / fs::u8path(name)};
    if (parseVersion(jar.version)) {
        insertInOrder(state.jars, jar);
    } else {
        // newest() falls back on the front of this list, so sorting by path makes the choice
        // independent of the order in which the folder lists its files.
        const auto byName = [](const InstalledJar& a, const InstalledJar& b) { return a.path < b.path; };
        state.unreadableJars.insert(
            std::upper_bound(state.unreadableJars.begin(), state.unreadableJars.end(), jar, byName), jar);
    }
}

template <class Jars>
void dropJar(Jars& jars, const fs::path& path)
{
    jars.erase(std::remove_if(jars.begin(), jars.end(), [&](const InstalledJar& jar) { return jar.path == path; }),
               jars.end());
}

} // namespace

const InstalledJar* InstallState::newest() const
{
    if (!jars.empty()) {
        // The first of the newest version, in the folder's order.
        const auto first = std::find_if(jars.begin(), jars.end(),
                                        [&](const InstalledJar& jar) { return !versionOrder(jar, jars.back()); });
        // The pointer leads into the state's own vector and is good only until that vector
        // changes. For versions 1, 2, 2 the search stops at the second jar, the first that is not
        // older than the last.
        return &*first;
    }
    return unreadableJars.empty() ? nullptr : &unreadableJars.front();
}

std::string InstallState::installedVersion() const
{
    const InstalledJar* jar = newest();
    return jar ? jar->version : DEFAULT_VERSION;
}

std::string InstallState::highestVersion() const
{
    const std::string installed = installedVersion();
    if (failedJars.empty()) return installed;
    const auto parsed = parseVersion(installed);
    const std::string& failed = failedJars.back().version;
    // The last entry is the newest set aside: with 1.2 installed and 1.3 set aside the answer is
    // 1.3, with 1.4 installed it is 1.4. An installed version that does not parse is returned as
    // it is.
    return parsed && isOlderThan(*parsed, *parseVersion(failed)) ? failed : installed;
}

fs::path failedRecordPath(const fs::path& jar)
{
    return withSuffix(jar, FAILED_SUFFIX.c_str());
}

Result<InstallState> readInstallState(const fs::path& folder)
{
    InstallState state;
    state.folder = folder;
    std::error_code error;
    if (!fs::exists(folder, error) && !error) return state;
    for (fs::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().u8string();
        // Links go first because is_regular_file() follows them and would accept a link to a
        // regular file.
        if (isLink(it->path())) {
            state.leftOut.push_back({name, "a link"});
            continue;
        }
        if (ownedByAnother(it->path())) {
            state.leftOut.push_back({name, "another user owns it"});
            continue;
        }
        std::error_code statusError;
        const bool regular = it->is_regular_file(statusError);
        // A file that vanished since it was listed is no failure: it counts as not regular and is
        // skipped.
        if (statusError && statusError != std::errc::no_such_file_or_directory)
            return Failure{"Cannot read the status of a file", it->path().u8string() + ": " + statusError.message()};
        if (!regular) continue;
        state.files.push_back(name);
    }
    // A failed open or step turns the iterator into the end one, so the loop just stops and only
    // this test tells a broken listing from a complete one.
    if (error) return Failure{"Cannot list the install folder", folder.u8string() + ": " + error.message()};
    // A second pass, since a record may be listed after its jar and hasFile() needs the full list
    // of names.
    for (const std::string& name : state.files) {
        if (const auto failed = failedJarName(name))
            insertInOrder(state.failedJars, {launcherJarVersion(*failed), folder / fs::u8path(*failed)});
        else if (isLauncherJarName(name) && !hasFile(state, name + FAILED_SUFFIX))
            addJar(state, name);
    }
    if (const InstalledJar* jar = state.newest()) state.java = readJavaRequirement(jar->path);
    return state;
}

void addInstalledJar(InstallState& state, const std::string& version, std::optional<int> java)
{
    const fs::path path = launcherJarPath(state.folder, version);
    const std::string name = path.filename().u8string();
    // Clears what the state held under this name, so that a jar stored over an earlier one is not
    // entered twice.
    forgetFile(state, name);
    addFile(state, name);
    if (java)
        addFile(state, name + ".java");
    else
        forgetFile(state, name + ".java");
    addJar(state, name);
    if (state.newest()->path == path) state.java = java;
}

void setAside(InstallState& state, const InstalledJar& jar)
{
    const InstalledJar failed = jar; // jar may be one of the state's own
    // Asked before the drops below, after which newest() would already name the successor.
    const bool wasNewest = state.newest() && state.newest()->path == failed.path;
    addFile(state, failedRecordPath(failed.path).filename().u8string());
    dropJar(state.jars, failed.path);
    dropJar(state.unreadableJars, failed.path);
    insertInOrder(state.failedJars, failed);
    if (!wasNewest) return;
    const InstalledJar* next = state.newest();
    state.java = next ? readJavaRequirement(next->path) : std::nullopt;
}

void forgetFile(InstallState& state, const std::string& name)
{
    state.files.erase(std::remove(state.files.begin(), state.files.end(), name), state.files.end());
    const fs::path path = state.folder / fs::u8path(name);
    dropJar(state.jars, path);
    dropJar(state.unreadableJars, path);
    // The name of a record takes its jar out of failedJars but does not put it back among the jars
    // to start.
    if (const auto failed = failedJarName(name)) dropJar(state.failedJars, state.folder / fs::u8path(*failed));
}

Result<JarStart> chooseStart(const InstallState& state, JavaRuntimes& runtimes)
{
    const InstalledJar* jar = state.newest();
    if (!jar) return Failure{"no launcher jar is installed", ""};
    // The open file serves only this check; the runtime is later given the jar's path.
    const UniqueFile opened = openPlainFile(jar->path, FileAccess::Read);
    if (!opened || !isRegularFile(opened.get()))
        return Failure{"the jar is not a regular file of this user's or the system's", jar->path.u8string()};
    const auto runtime = runtimes.choose(state.java);
    if (!runtime) return Failure{"no Java runtime for " + jar->path.u8string(), ""};
    const fs::path program = runtime->folder / JAVA_WINDOWLESS_PROGRAM;
    return JarStart{*jar, program,
                    jar->path.u8string() + " with " + program.u8string() + " (Java "
                        + (runtime->release ? std::to_string(*runtime->release) : "release unknown")
                        + "; the jar needs "
                        + (state.java ? "Java " + std::to_string(*state.java) : "no stated release") + ")"};
}

Result<std::string> launchLauncher(const InstallState& state, JavaRuntimes& runtimes)
{
    const auto start = chooseStart(state, runtimes);
    if (!start) return start.failure();
    if (!startJavaLauncher(start->program, start->jar.path, state.folder))
        return Failure{"could not start " + start->described, ""};
    return "started " + start->described;
}
