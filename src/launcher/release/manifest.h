// The update manifest: a small JSON object naming the latest version of a
// release (the launcher's, its previous one, this program's own, or the
// maker's Java runtime) and the facts the program acts on, each a member of
// one table (MANIFEST_MEMBERS) that drives both the reader and the signed
// statement, so every member read is signed.
// It is read by plain text search, not a JSON parser: the first occurrence
// of each quoted key counts, members may come in any order, and "url" must
// be there (only its presence counts: the address comes from the build).
//
// With release keys built in, a manifest is read only when it names the
// digest, size, serial and expiry and carries a signature, for its kind of
// release, valid under one of the keys of the statement
//   <kind>\n
//   version=<version>\n
//   sha256=<64 lowercase hex digits>\n
//   size=<decimal>\n
//   java=<decimal, or empty when absent>\n
//   serial=<decimal>\n
//   expires=<decimal>\n
//   rollout=<decimal, or empty when absent>\n
// built from the values read; then it is refused once its expiry has passed
// by the run's clock, and when its serial is lower than the highest one
// accepted before for its kind (kept in the install folder). Without keys
// the signature, the expiry and the serial are not checked.
#pragma once

#include "launcher/release/release_signature.h"
#include "settings/settings.h"
#include "transfer/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct Manifest {
    std::string version;                                // 1 to 64 letters, digits and . + - _
    std::string sha256{};                               // 64 lowercase hexadecimal characters, or empty
    std::optional<std::uint64_t> size = std::nullopt;   // the jar's length in bytes, when named
    std::optional<int> java = std::nullopt;             // the lowest Java release the jar runs on, when named
    std::optional<std::uint64_t> serial = std::nullopt; // 1 and up: higher for each manifest published
    std::optional<std::int64_t> expires = std::nullopt; // UTC seconds since 1970 after which it is stale
    std::optional<int> rollout = std::nullopt;          // a percentage, 0 to 100, when named
};

// A member of the manifest as the table reads and signs it.
struct ManifestMember {
    const char* name;    // the quoted key in the manifest, and the statement's "name=" line
    bool requiredByKeys; // must be there when release keys are built in ("version" always must)
    // Checks the member's text (white space and quotes dropped) and stores it.
    bool (*read)(const std::string& text, Manifest& manifest);
    // The value as the statement writes it, empty when absent.
    std::string (*statementValue)(const Manifest& manifest);
};

// Every member the program reads, in the statement's order.
extern const std::vector<ManifestMember> MANIFEST_MEMBERS;

// What a manifest is read as: the kind of release its statement names, and
// the file of the install folder keeping the highest serial accepted of it.
struct ManifestKind {
    std::string release;
    std::string serialRecord;
};
inline const ManifestKind LAUNCHER_MANIFEST = {LAUNCHER_RELEASE, "launcher-manifest.serial"};
// The previous launcher release's manifest, with a serial record of its own.
inline const ManifestKind PREVIOUS_MANIFEST = {PREVIOUS_RELEASE, "launcher-previous.serial"};
// This program's own manifest for a platform ("windows", "linux").
ManifestKind bootstrapperManifest(const std::string& platform);
// The manifest of the maker's Java runtime for a platform.
ManifestKind runtimeManifest(const std::string& platform);

// What a run checks expiry and serial against: the clock, read once per run,
// and the install folder, which keeps the serial records.
struct ManifestContext {
    std::int64_t now; // UTC seconds since 1970
    std::filesystem::path installDir;
};

// The statement a release of this kind signs for these values.
std::string releaseStatement(const std::string& release, const Manifest& manifest);

// The longest manifest body read; a longer one is not read at all.
constexpr std::size_t MAX_MANIFEST_LENGTH = 64 * 1024;

// The latest expiry a manifest may name: the end of the year 9999.
constexpr std::int64_t MAX_EXPIRES = 253402300799;

// White space and double quotes in the values are dropped before they are
// checked. The digest may be written in capitals; numbers are decimal digits
// without sign or leading zero. Checks all but the serial record: the
// failure's cause says why a manifest is refused.
Result<Manifest> readManifest(const std::string& body, const std::string& release, std::int64_t now,
                              const std::vector<ReleaseKey>& keys = RELEASE_KEYS);

// Fetches and reads the manifest of this kind, and with keys holds its serial
// to the record in the install folder, rewriting the record when the serial
// is higher or the record missing or unreadable. Fails when the manifest
// could not be fetched, is longer than MAX_MANIFEST_LENGTH or is not
// acceptable; never throws.
Result<Manifest> fetchManifest(const std::string& url, const ManifestKind& kind, const ManifestContext& context,
                               const std::vector<ReleaseKey>& keys = RELEASE_KEYS);
