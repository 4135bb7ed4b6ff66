// Fuzzes the downloaded jar's archive check. The input makes a file (its
// leading bytes, with a run of one filler byte inserted somewhere so that
// small inputs still make files longer than the tail window) and the chunk
// sizes it arrives in (taken from the input's last bytes). The verdict of
// JarCheck streamed chunk by chunk must equal isZipArchive on the whole file,
// which must equal a plain byte-by-byte search for the zip records; with the
// file's own digest the verdict must be the same, with another one false.
#include "launcher/update/jar_check.h"
#include "platform/sha256.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t END_RECORD_SIZE = 22;

// Sizes around the edges of the check's buffers, picked by the input.
const std::size_t CHUNK_SIZES[] = {1,
                                   2,
                                   3,
                                   4,
                                   5,
                                   21,
                                   22,
                                   23,
                                   4096,
                                   16384,
                                   ZIP_TAIL_SIZE - 1,
                                   ZIP_TAIL_SIZE,
                                   ZIP_TAIL_SIZE + 1,
                                   2 * ZIP_TAIL_SIZE,
                                   2 * ZIP_TAIL_SIZE + 1};

bool searchedZip(const std::string& file)
{
    if (file.compare(0, 4, "PK\x03\x04", 4) != 0) return false;
    const std::size_t first = file.size() > ZIP_TAIL_SIZE ? file.size() - ZIP_TAIL_SIZE : 0;
    for (std::size_t at = first; at + END_RECORD_SIZE <= file.size(); ++at)
        if (file.compare(at, 4, "PK\x05\x06", 4) == 0) return true;
    return false;
}

bool streamedVerdict(const std::string& file, const std::vector<std::size_t>& chunks, const std::string& digest)
{
    JarCheck check(digest);
    std::size_t at = 0;
    for (std::size_t i = 0; at < file.size(); ++i) {
        const std::size_t size = std::min(chunks[i % chunks.size()], file.size() - at);
        if (!check.write(file.data() + at, size)) std::abort();
        at += size;
    }
    return static_cast<bool>(check.accepts());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::size_t fillerSize =
        input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 3 * ZIP_TAIL_SIZE) : 0;
    const char filler = input.ConsumeIntegral<char>();
    const std::uint16_t fillerPlace = input.ConsumeIntegral<std::uint16_t>();
    std::vector<std::size_t> chunks(input.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (auto& chunk : chunks) {
        const auto pick = input.ConsumeIntegral<std::uint32_t>();
        chunk = pick % 2 ? CHUNK_SIZES[(pick / 2) % std::size(CHUNK_SIZES)] : 1 + (pick / 2) % (3 * ZIP_TAIL_SIZE);
    }
    std::string file = input.ConsumeRemainingBytesAsString();
    file.insert(fillerPlace % (file.size() + 1), fillerSize, filler);

    const bool whole = isZipArchive(file, file);
    if (whole != searchedZip(file)) std::abort();
    if (streamedVerdict(file, chunks, {}) != whole) std::abort();

    Sha256 digest;
    digest.update(file.data(), file.size());
    std::string hex = digest.hexDigest();
    if (streamedVerdict(file, chunks, hex) != whole) std::abort();
    hex[0] = hex[0] == '0' ? '1' : '0';
    if (streamedVerdict(file, chunks, hex)) std::abort();
    return 0;
}
