#include "launcher/installed_launcher.h"

#include "launcher/jar_name.h"
#include "launcher/java_requirement.h"
#include "launcher/version.h"
#include "platform/java_runtime.h"
#include "platform/launch.h"
#include "settings/settings.h"

#include <exception>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::optional<Version> tryParseVersion(const std::string& text)
{
    try {
        return parseVersion(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

fs::path findLauncherJar(const fs::path& installDir)
{
    if (!fs::exists(installDir)) return {};

    fs::path best;
    std::optional<Version> bestVersion;
    std::string bestUnparsedName;
    fs::path bestUnparsed;
    for (const auto& entry : fs::directory_iterator(installDir)) {
        std::error_code error;
        const bool regular = entry.is_regular_file(error);
        if (error && error != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("Cannot read the status of a file", entry.path(), error);
        if (!regular) continue;

        const std::string name = entry.path().filename().u8string();
        if (!isLauncherJarName(name)) continue;

        if (const auto version = tryParseVersion(launcherJarVersion(name))) {
            if (!bestVersion || isOlderThan(*bestVersion, *version)) {
                bestVersion = version;
                best = entry.path();
            }
        } else if (bestUnparsed.empty() || name < bestUnparsedName) {
            bestUnparsedName = name;
            bestUnparsed = entry.path();
        }
    }
    return bestVersion ? best : bestUnparsed;
}

std::string getInstalledVersion(const fs::path& installDir)
{
    const fs::path jar = findLauncherJar(installDir);
    if (jar.empty()) return DEFAULT_VERSION;
    return launcherJarVersion(jar.filename().u8string());
}

bool isLauncherInstalled(const fs::path& installDir)
{
    return !findLauncherJar(installDir).empty();
}

bool launchLauncher(const fs::path& installDir, JavaRuntimes& runtimes, std::string* account)
{
    const auto tell = [account](std::string text) {
        if (account) *account = std::move(text);
    };
    const fs::path jar = findLauncherJar(installDir);
    if (jar.empty()) {
        tell("no launcher jar is installed");
        return false;
    }
    const auto required = readJavaRequirement(jar);
    const auto runtime = runtimes.choose(required);
    if (!runtime) {
        tell("no Java runtime for " + jar.u8string());
        return false;
    }
    const fs::path program = runtime->folder / JAVA_WINDOWLESS_PROGRAM;
    const bool started = startJavaLauncher(program, jar, installDir);
    tell((started ? "started " : "could not start ") + jar.u8string() + " with " + program.u8string() + " (Java "
         + (runtime->release ? std::to_string(*runtime->release) : "release unknown") + "; the jar needs "
         + (required ? "Java " + std::to_string(*required) : "no stated release") + ")");
    return started;
}
