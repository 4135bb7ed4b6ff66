/*
 * Installs a Java runtime from a published archive into a folder named after its version.
 * installMakerRuntime first has publishedRuntimeJava vet the manifest, then reuses a folder that
 * passes checkRuntimeFolder, or else downloads the archive, unpacks it and holds the result to the
 * same check. Older runtimes are removed only once the new one has passed. The archive stays on
 * disk, so a later version can be built from it and an interrupted unpack can be repeated without
 * a download.
 */
#include "launcher/update/runtime_install.h"

#include "base/path_suffix.h"
#include "launcher/java/maker_runtimes.h"
#include "launcher/release/update_server.h"
#include "launcher/update/program_update.h"
#include "launcher/version.h"
#include "platform/java_runtime.h"
#include "platform/unpacked_files.h"
#include "settings/settings.h"
#include "transfer/guarded.h"
#include "transfer/release_download.h"

namespace fs = std::filesystem;

namespace {

// As with the program file, the signed size is both the length expected and the bound, so a body
// that is too long stops early.
class RuntimeCheck : public SizeAndDigestCheck {
public:
    RuntimeCheck(std::string sha256, std::uint64_t size)
        : SizeAndDigestCheck({"the runtime's archive ran past its signed %1 bytes",
                              "the runtime's archive has %1 bytes, not its signed %2",
                              "the runtime's archive's SHA-256 is %1, not its signed %2"},
                             std::move(sha256), size, size)
    {
    }
};

bool isFile(const fs::path& file)
{
    // Links are not followed, so a symbolic link to a program does not count as a file. A missing
    // path gives false instead of an exception.
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(file, error));
}

JavaRuntime runtimeIn(const fs::path& home, int java)
{
    return {home / "bin", java, true};
}

} // namespace

UnpackBounds runtimeUnpackBounds()
{
    return {20000, std::uint64_t{1} << 30, NAMES_IGNORE_CASE};
}

Result<int> publishedRuntimeJava(const Manifest& published)
{
    // The version becomes a folder name and a part of the download address, and checkRuntimeFolder
    // parses it without a test, so this check must come first.
    if (!isRuntimeVersion(published.version))
        return Failure{"the runtime's version " + published.version + " is not three numbers", ""};
    if (published.sha256.empty() || !published.size) return Failure{"the runtime names no digest and size", ""};
    if (!published.java) return Failure{"the runtime names no Java release", ""};
    return *published.java;
}

Result<void> checkRuntimeFolder(const fs::path& home, const std::string& version)
{
    for (const char* program : {JAVA_PROGRAM, JAVA_WINDOWLESS_PROGRAM})
        if (!isFile(home / "bin" / program)) return Failure{"the runtime has no bin/" + std::string(program), ""};
    const auto named = javaVersionOfReleaseFile(readReleaseFile(home));
    const auto read = named ? parseVersion(*named) : std::nullopt;
    // The version must be one that parses, as there is no test here. installMakerRuntime ensures
    // it through publishedRuntimeJava.
    const Version expected = *parseVersion(version);
    // The expected version stands in when none was read, just to give the comparisons a value; the
    // test of read below still refuses that case.
    const Version found = read.value_or(expected);
    // Neither being older means equal: for an expected 21.0.5, both 21.0.4 and 21.0.6 are refused.
    if (!read || isOlderThan(found, expected) || isOlderThan(expected, found))
        return Failure{"the runtime's release file names Java " + (named ? *named : std::string("no version"))
                           + ", not " + version,
                       ""};
    // Running the program comes last, after the cheaper looks at the files.
    if (!answersAsJava(home / "bin" / JAVA_PROGRAM))
        return Failure{
            "the runtime's java did not answer -version within " + std::to_string(PROBE_WAIT.count()) + " ms", ""};
    return {};
}

Result<JavaRuntime> installMakerRuntime(const fs::path& folder, const Manifest& published, BodySink* progress,
                                        DeltaReport& delta)
{
    const Result<int> java = publishedRuntimeJava(published);
    if (!java) return java.failure();
    return guarded([&]() -> Result<JavaRuntime> {
        const fs::path home = folder / fs::u8path(published.version);
        if (fs::exists(home)) {
            // A folder that passes is used at once, with no download. One that fails, say with a
            // program missing from bin, is removed whole and installed anew.
            if (checkRuntimeFolder(home, published.version)) return runtimeIn(home, *java);
            fs::remove_all(home);
        }
        fs::create_directories(folder);
        const fs::path archive = makerRuntimeArchive(folder, published.version);
        const std::string url = RUNTIME_ARCHIVES_URL + PLATFORM_NAME + "-" + published.version + ".zip";
        // The digest and size belong to the owner text, so a part of an archive since republished
        // at the same address has a different owner.
        const ResumablePart resumable{withSuffix(archive, ".part"), "address " + url + "\nsha256 " + published.sha256
                                                                        + "\nsize " + std::to_string(*published.size)
                                                                        + "\n"};
        // Built from the archive of the runtime in use, when it is kept.
        const auto inUse = newestMakerRuntime(folder);
        const fs::path base = inUse ? makerRuntimeArchive(folder, inUse->version) : fs::path();
        // A check gathers a size and digest as it goes, so a second attempt needs a fresh one.
        const auto makeCheck = [&]() -> std::unique_ptr<DownloadCheck> {
            return std::make_unique<RuntimeCheck>(published.sha256, *published.size);
        };
        // An archive already whole, whose unpack was cut short, is unpacked again as it is.
        if (!isProgramFileOf(archive, published)) {
            // A base that is not on disk is passed as an empty path, the same as having no runtime
            // in use.
            const Result<void> downloaded =
                downloadRelease(httpByteStream(url, downloadOptions()), archive, makeCheck, published.size, resumable,
                                isFile(base) ? base : fs::path(), progress, delta);
            if (!downloaded) return downloaded.failure();
        }
        // The check looks at the folder being unpacked, not at home, and its failure is handled
        // like a failed unpack.
        const Result<void> unpacked = unpackZipAs(archive, home, runtimeUnpackBounds(), [&](const fs::path& unpacking) {
            return checkRuntimeFolder(unpacking, published.version);
        });
        if (!unpacked) {
            std::error_code ignored;
            // Left in place, the archive would be found whole by the next run, which would skip
            // the download and unpack the same file again.
            fs::remove(archive, ignored);
            return Failure{"v" + published.version + " was refused", describe(unpacked.failure())};
        }
        removeOldMakerRuntimes(folder, published.version);
        return runtimeIn(home, *java);
    });
}
