// This program's own update: the release a signed manifest names is
// downloaded beside the running program, held to the signed size and digest,
// tried, and put in its place (see platform/program_file.h). A new program
// that does not answer --version with the release's version is rejected: it
// goes, and its version is recorded so that it is not downloaded again.
#pragma once

#include "launcher/release/manifest.h"
#include "transfer/body_check.h"
#include "transfer/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Judges a downloaded program file as it streams in: it must have exactly
// the signed size and SHA-256 digest (the size and digest check a jar
// shares). The transfer is aborted as soon as the body runs past that size.
class ProgramCheck : public SizeAndDigestCheck {
public:
    // expectedSha256: 64 lowercase hexadecimal characters.
    ProgramCheck(std::string expectedSha256, std::uint64_t expectedSize);
};

// <program>.new: where the new program is downloaded (through
// <program>.new.part) and checked before it takes the program's place.
std::filesystem::path newProgramPath(const std::filesystem::path& program);

// Removes what an earlier update left beside the program, and only that: the
// replaced file where the platform makes one (Windows: <program>.old), and a
// new one, whole or partly downloaded, that never took its place. Never throws.
void removeProgramLeftovers(const std::filesystem::path& program);

// Whether the file is the release's, of the size and SHA-256 it names: the
// program's own file (a release published under a version other than its
// program's own would otherwise replace it with itself), or a download
// already whole.
bool isProgramFileOf(const std::filesystem::path& program, const Manifest& release);

// <install folder>/bootstrapper.rejected: the version text of the last
// release rejected, and a line end.
std::filesystem::path rejectedRecordPath(const std::filesystem::path& installDir);

// Whether the record names this version or a newer one: then the release
// was rejected already.
bool wasRejected(const std::filesystem::path& record, const std::string& version);

// Whether the new program is the release; the failure says why not. Run by
// its full path with --version (no console window on Windows), it must end
// within PROGRAM_CHECK_LIMIT with status 0, having printed exactly the
// version and a line end.
Result<void> tryNewProgram(const std::filesystem::path& replacement, const std::string& version);

// Downloads the release from url, tries it and puts it in the program's
// place; the failure says why not, with the program's file as it was. A new
// program that fails the try is recorded in rejectedRecord (atomically). A
// transfer slower than 1 KiB/s for 60 s ends (downloadOptions()). Never throws.
Result<void> installProgram(const std::filesystem::path& program, const Manifest& release,
                            const std::filesystem::path& rejectedRecord, const std::string& url = BOOTSTRAPPER_URL);
