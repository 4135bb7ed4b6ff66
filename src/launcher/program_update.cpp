/*
 * Replaces the running program with a release: the download goes to a path beside the program, a
 * ProgramCheck judges it, and only then does it take the program's place. The cleanup uses the
 * same path, so both must keep the same naming.
 */
#include "launcher/program_update.h"

#include "launcher/update_server.h"
#include "platform/path_suffix.h"
#include "platform/program_file.h"
#include "platform/sha256.h"
#include "transfer/download_file.h"

#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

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
    // With an error code the removals do not throw, and each is tried whatever became of the one
    // before.
    std::error_code ignored;
    if (const auto replaced = replacedProgramPath(program)) fs::remove(*replaced, ignored);
    const fs::path fresh = newProgramPath(program);
    fs::remove(fresh, ignored);
    fs::remove(fs::path(fresh) += ".part", ignored);
}

bool isProgramFileOf(const fs::path& program, const Manifest& release)
{
    std::error_code error;
    // The cheap size test comes first and spares hashing a file that differs. A failed file_size()
    // also ends here, through error.
    if (!release.size || fs::file_size(program, error) != *release.size || error) return false;
    std::ifstream in(program, std::ios::binary);
    Sha256 digest;
    std::vector<char> buffer(64 * 1024);
    // The last read usually comes up short and fails, yet its bytes count: 100 KiB arrive as 64
    // and then 36, and gcount() of 0 ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        digest.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    // Without eof() the loop ended on a read error or an unopened file, so the digest covers only
    // part of it.
    return in.eof() && digest.hexDigest() == release.sha256;
}

Result<void> installProgram(const fs::path& program, const Manifest& release, const std::string& url)
{
    if (release.sha256.empty() || !release.size) return Failure{"the manifest names no digest and size", ""};
    const fs::path replacement = newProgramPath(program);
    try {
        ProgramCheck check(release.sha256, *release.size);
        const Result<void> downloaded = downloadFile(httpByteStream(url, downloadOptions()), replacement, check);
        if (!downloaded) return Failure{"the download failed", describe(downloaded.failure())};
        replaceRunningProgram(program, replacement);
        return {};
    } catch (const std::exception& error) {
        // An exception, unlike a failed download, can leave the whole new file behind.
        std::error_code ignored;
        fs::remove(replacement, ignored);
        return Failure{error.what(), ""};
    }
}
