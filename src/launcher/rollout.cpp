/*
 * Gives an install folder a lasting random id and turns that id and a release version into a
 * bucket, which decides whether a staged release is offered yet. The caller gets the id from
 * installId and passes it to offerTo, which hashes it through rolloutBucket and returns the
 * outcome with its numbers for notOfferedYet to print. The same id and version give the same
 * bucket each run, so raising a rollout only adds installs.
 */
#include "launcher/rollout.h"

#include "launcher/file_text.h"
#include "platform/atomic_file.h"
#include "platform/hex.h"
#include "platform/random.h"
#include "platform/sha256.h"
#include "transfer/guarded.h"
#include "transfer/text.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ID_BYTES = 16;
constexpr int EVERY_INSTALL = 100;

// The id the file holds: 32 hexadecimal digits, a line end allowed after them.
std::string readId(const fs::path& file)
{
    // Two bytes beyond the digits leave room for a CRLF, and a file with further digits comes out
    // too long and is refused below.
    std::string text = readFileStart(file, ID_BYTES * 2 + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() != ID_BYTES * 2 || !std::all_of(text.begin(), text.end(), isHexDigit)) return {};
    return text;
}

} // namespace

Result<std::string> installId(const fs::path& folder)
{
    const fs::path file = folder / INSTALL_ID_FILE;
    if (std::string id = readId(file); !id.empty()) return id;
    const Result<std::string> bytes = guarded([] { return randomBytes(ID_BYTES); });
    if (!bytes) return Failure{"no install id could be made", describe(bytes.failure())};
    // 16 bytes become 32 digits, the length readId demands on the next run.
    const std::string id = lowercaseHex(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // Not stored, the next run draws another id.
    writeFileAtomically(file, id);
    return id;
}

std::uint32_t rolloutBucket(const std::string& installId, const std::string& version)
{
    Sha256 sha;
    const std::string text = installId + "\n" + version;
    sha.update(text.data(), text.size());
    const auto digest = sha.digest();
    const std::uint32_t first = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16)
        | (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
    // First bytes 00 01 00 00 make 65536, so bucket 5536: a rollout of 55 (below 5500) leaves it
    // out, 56 (below 5600) takes it in.
    return first % ROLLOUT_BUCKETS;
}

Offer offerTo(const std::string& installId, const Manifest& release)
{
    const int rollout = release.rollout.value_or(EVERY_INSTALL);
    // Real buckets end at 9999, so ROLLOUT_BUCKETS here marks an install that has none.
    if (installId.empty()) return {rollout >= EVERY_INSTALL, ROLLOUT_BUCKETS, rollout};
    const std::uint32_t bucket = rolloutBucket(installId, release.version);
    return {bucket < static_cast<std::uint32_t>(rollout) * (ROLLOUT_BUCKETS / EVERY_INSTALL), bucket, rollout};
}

std::string notOfferedYet(const Offer& offer)
{
    return "not offered yet: bucket " + std::to_string(offer.bucket) + " of " + std::to_string(ROLLOUT_BUCKETS)
        + ", rollout " + std::to_string(offer.rollout) + "%";
}
