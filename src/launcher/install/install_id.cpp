/*
 * Gives an install folder a lasting id: a readable one in its file is returned as it stands,
 * otherwise random bytes are drawn, written as hexadecimal and stored on a best-effort basis
 * before being returned.
 */
#include "launcher/install/install_id.h"

#include "base/hex.h"
#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/plain_file.h"
#include "platform/random.h"
#include "transfer/guarded.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ID_BYTES = 16;

// The id the file holds: 32 hexadecimal digits, a line end allowed after them.
std::string readId(const fs::path& file)
{
    // Two bytes past the 32 digits leave room for a CR LF; text with a 33rd digit keeps it and
    // fails the length test below.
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
    const std::string id = lowercaseHex(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // Not stored, the next run draws another id.
    writeFileAtomically(file, id);
    return id;
}
