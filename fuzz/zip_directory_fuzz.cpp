// Fuzzes the central directory reader and the delta plan built on it. The
// input is two archives: its first two bytes (little-endian) give the length
// of the new one, the rest is the installed one. Whatever the reader takes
// must hold together (entries in order, inside the archive, before the
// directory), and the plan over them must cover the new archive up to the
// bytes held, in order, with no more range requests than its bound and
// copies only from inside the installed archive.
#include "transfer/delta_plan.h"
#include "transfer/zip_directory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

struct Read {
    ZipEnd end;
    std::vector<ZipEntry> entries;
};

// The archive's directory, read as the delta reads the new one: its end from
// the last bytes, then the directory within the archive.
std::optional<Read> readArchive(std::string_view archive)
{
    const auto end =
        readZipEnd(archive.substr(archive.size() - std::min(archive.size(), ZIP_TAIL_SIZE)), archive.size());
    if (!end) return std::nullopt;
    require(end->directoryOffset + end->directorySize + 22 <= archive.size());
    auto entries = readZipDirectory(archive.substr(end->directoryOffset, end->directorySize), *end);
    if (!entries) return std::nullopt;
    require(entries->size() == end->entries);
    std::uint64_t at = 0;
    for (const ZipEntry& entry : *entries) {
        require(entry.offset >= at && entry.offset < entry.end && entry.end <= end->directoryOffset);
        require(entry.end - entry.offset >= ZIP_LOCAL_HEADER_SIZE + entry.name.size() + entry.compressedSize);
        at = entry.end;
    }
    return Read{*end, std::move(*entries)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t split = std::min<std::size_t>(input.size(), data[0] | data[1] << 8);
    const std::string_view next = input.substr(0, split);
    const std::string_view old = input.substr(split);

    auto read = readArchive(next);
    const auto installed = readArchive(old);
    std::vector<InstalledEntry> stored;
    if (installed) {
        for (const ZipEntry& entry : installed->entries) {
            const auto found = dataOffsetOf(old.substr(entry.offset, ZIP_LOCAL_HEADER_SIZE), entry);
            if (!found) continue;
            require(*found + entry.compressedSize <= entry.end);
            stored.push_back({entry, *found});
        }
    }
    if (!read) return 0;

    const std::uint64_t known =
        read->end.directoryOffset - (size % 3 == 0 ? std::min<std::uint64_t>(read->end.directoryOffset, 7) : 0);
    const DeltaPlan plan = planDelta(std::move(read->entries), stored, known);
    std::uint64_t at = 0;
    for (const DeltaPiece& piece : plan.pieces) {
        require(piece.start == at && piece.length > 0);
        at += piece.length;
        if (piece.source == DeltaPiece::Source::Installed)
            require(piece.from + piece.length <= old.size());
        else if (piece.source != DeltaPiece::Source::Fetched)
            require(rebuiltBytes(plan, piece).size() >= piece.length);
    }
    require(at == known);
    require(plan.reused + plan.rebuilt + plan.fetched == known);
    require(plan.requests <= DELTA_MAX_RANGE_REQUESTS);
    return 0;
}
