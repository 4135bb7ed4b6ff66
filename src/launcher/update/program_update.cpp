/*
 * Replaces the running program with a newer release in steps that leave the old file alone until
 * the last one. installProgram downloads to a side file under ProgramCheck, has tryNewProgram run
 * it, and only then swaps it in. A program that fails its try leaves a version record, which
 * wasRejected reads to keep that release from being fetched again. isProgramFileOf and
 * removeProgramLeftovers work on the files themselves and need no state from an update.
 */
#include "launcher/update/program_update.h"

#include "base/path_suffix.h"
#include "launcher/release/update_server.h"
#include "launcher/version.h"
#include "platform/atomic_file.h"
#include "platform/plain_file.h"
#include "platform/program_file.h"
#include "platform/sha256.h"
#include "platform/watched_run.h"
#include "settings/settings.h"
#include "transfer/download_file.h"
#include "transfer/guarded.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// The size is given twice, as the length expected and as the bound at which the transfer stops.
ProgramCheck::ProgramCheck(std::string expectedSha256, std::uint64_t expectedSize)
    : SizeAndDigestCheck({"the program ran past its signed %1 bytes", "the program has %1 bytes, not its signed %2",
                          "the program's SHA-256 is %1, not its signed %2"},
                         std::move(expectedSha256), expectedSize, expectedSize)
{
}

fs::path newProgramPath(const fs::path& program)
{
    return withSuffix(program, ".new");
}

void removeProgramLeftovers(const fs::path& program)
{
    std::error_code ignored;
    if (const auto replaced = replacedProgramPath(program)) fs::remove(*replaced, ignored);
    const fs::path fresh = newProgramPath(program);
    fs::remove(fresh, ignored);
    // The name grows by a second suffix, so program.new gives program.new.part.
    fs::remove(fs::path(fresh) += ".part", ignored);
}

bool isProgramFileOf(const fs::path& program, const Manifest& release)
{
    std::error_code error;
    // The size is compared first, which spares hashing a file that cannot match. A file whose size
    // cannot be read is not the release's.
    if (!release.size || fs::file_size(program, error) != *release.size || error) return false;
    std::ifstream in(program, std::ios::binary);
    Sha256 digest;
    std::vector<char> buffer(64 * 1024);
    // The last read comes up short and fails, yet its bytes still count: 150000 bytes are taken as
    // 65536, 65536 and 18928. The read after that yields nothing and ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        digest.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    // Only a read that got to the end of the file counts. One that broke off, or a file that did
    // not open, gives false.
    return in.eof() && digest.hexDigest() == release.sha256;
}

namespace {

// Longer than any version text this program takes.
constexpr std::size_t VERSION_TEXT_LIMIT = 64;

} // namespace

fs::path rejectedRecordPath(const fs::path& installDir)
{
    return installDir / "bootstrapper.rejected";
}

bool wasRejected(const fs::path& record, const std::string& version)
{
    std::string rejected = readFileStart(record, VERSION_TEXT_LIMIT);
    // A record cut short, or longer than the limit, shows no line end here and counts as none.
    if (rejected.empty() || rejected.back() != '\n') return false;
    rejected.pop_back();
    const auto recorded = parseVersion(rejected);
    const auto offered = parseVersion(version);
    // A record of 1.4.0 rejects 1.4.0 and 1.3.9 but lets 1.4.1 through. If either text does not
    // parse, nothing counts as rejected and the release may be tried.
    return recorded && offered && !isOlderThan(*recorded, *offered);
}

Result<void> tryNewProgram(const fs::path& replacement, const std::string& version)
{
    const WatchedRun run = runWatched(replacement, {"--version"}, {{}, true, {}, PROGRAM_CHECK_LIMIT, false});
    const std::string& said = run.output;
    if (!run.started) return Failure{"the new program could not be run", ""};
    // A program that started but has no status did not end in time.
    if (!run.status)
        return Failure{"the new program did not answer --version within " + std::to_string(PROGRAM_CHECK_LIMIT.count())
                           + " s",
                       ""};
    if (*run.status != 0)
        return Failure{"the new program ended with status " + std::to_string(*run.status) + " on --version", ""};
    // Both line ends are taken, since text output on Windows ends lines with CRLF. Anything more,
    // such as a suffix after the version, fails. The message quotes just the first line of the
    // answer, at most 64 characters of it.
    if (said != version + "\n" && said != version + "\r\n")
        return Failure{"the new program says it is \""
                           + said.substr(0, std::min(said.find_first_of("\r\n"), VERSION_TEXT_LIMIT)) + "\", not "
                           + version,
                       ""};
    return {};
}

Result<void> installProgram(const fs::path& program, const Manifest& release, const fs::path& rejectedRecord,
                            const std::string& url)
{
    // Both values are used unconditionally below, so they must be there before the download
    // starts.
    if (release.sha256.empty() || !release.size) return Failure{"the manifest names no digest and size", ""};
    const fs::path replacement = newProgramPath(program);
    const Result<void> installed = guarded([&]() -> Result<void> {
        ProgramCheck check(release.sha256, *release.size);
        const Result<void> downloaded = downloadFile(httpByteStream(url, downloadOptions()), replacement, check);
        if (!downloaded) return Failure{"the download failed", describe(downloaded.failure())};
        // Runnable as the program is, to be tried.
        fs::permissions(replacement, fs::status(program).permissions());
        // Only a failed try is recorded. A failed download says nothing against the release, so a
        // later run may fetch it again.
        if (const Result<void> tried = tryNewProgram(replacement, release.version); !tried) {
            fs::remove(replacement);
            writeFileAtomically(rejectedRecord, release.version + "\n");
            return Failure{"v" + release.version + " was rejected", describe(tried.failure())};
        }
        // This comes last, so that a failure in any earlier step leaves the program's file
        // untouched.
        replaceRunningProgram(program, replacement);
        return {};
    });
    // The new program goes when it did not take the program's place.
    if (!installed) {
        // The file may be gone already after a rejection, and an error in this cleanup must not
        // hide the failure being returned.
        std::error_code ignored;
        fs::remove(replacement, ignored);
    }
    return installed;
}
