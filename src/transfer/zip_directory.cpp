/*
 * Parses the records of a zip archive from bytes in memory, and builds local headers and data
 * descriptors from parsed entries. readZipEnd() locates the directory, and readZipDirectory()
 * splits it into entries, sorts them by offset and gives each an end. dataOffsetOf() later relies
 * on that end to keep an entry's data within its own stretch of the archive. The low-level readers
 * check no bounds, so the length is tested before they are called.
 */
#include "transfer/zip_directory.h"

#include <algorithm>

namespace {

// Signatures are compared as little-endian numbers: 0x06054b50 stands in the archive as the bytes
// 50 4b 05 06.
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t DIRECTORY_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t DIRECTORY_HEADER_SIZE = 46;

std::uint16_t read16(std::string_view bytes, std::size_t at)
{
    // The casts to unsigned char matter where char is signed: a byte 0xff would otherwise become
    // -1 and set all the higher bits. The bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t read32(std::string_view bytes, std::size_t at)
{
    // Widened before the shift, since a 16-bit value is promoted to int and 0x8000 << 16 does not
    // fit a 32-bit int.
    return static_cast<std::uint32_t>(read16(bytes, at)) | static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16;
}

void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8 & 0xff);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// One directory header at the start of bytes; its length through length.
std::optional<ZipEntry> readEntry(std::string_view bytes, std::size_t& length)
{
    // The size is tested first; every fixed field read below lies within these 46 bytes.
    if (bytes.size() < DIRECTORY_HEADER_SIZE || read32(bytes, 0) != DIRECTORY_SIGNATURE) return std::nullopt;
    const std::size_t nameSize = read16(bytes, 28);
    const std::size_t extraSize = read16(bytes, 30);
    // The header is followed by name, extra field and comment: with 10, 4 and 0 bytes of them the
    // length is 60. The comment is skipped, not kept.
    length = DIRECTORY_HEADER_SIZE + nameSize + extraSize + read16(bytes, 32);
    // A disk number other than 0 means an archive that spans disks.
    if (length > bytes.size() || read16(bytes, 34) != 0) return std::nullopt;
    ZipEntry entry;
    entry.madeBy = read16(bytes, 4);
    entry.versionNeeded = read16(bytes, 6);
    entry.flags = read16(bytes, 8);
    entry.method = read16(bytes, 10);
    entry.time = read16(bytes, 12);
    entry.date = read16(bytes, 14);
    entry.crc = read32(bytes, 16);
    entry.compressedSize = read32(bytes, 20);
    entry.size = read32(bytes, 24);
    entry.externalAttributes = read32(bytes, 38);
    entry.offset = read32(bytes, 42);
    // All ones in one of these fields marks a value kept in a zip64 record.
    if (entry.compressedSize == 0xffffffff || entry.size == 0xffffffff || entry.offset == 0xffffffff)
        return std::nullopt;
    entry.name = bytes.substr(DIRECTORY_HEADER_SIZE, nameSize);
    entry.extra = bytes.substr(DIRECTORY_HEADER_SIZE + nameSize, extraSize);
    return entry;
}

} // namespace

std::optional<ZipEnd> readZipEnd(std::string_view tail, std::uint64_t archiveSize)
{
    if (tail.size() < END_SIZE || tail.size() > archiveSize) return std::nullopt;
    // Searches backwards from the last place a record fits. The test comes before the decrement,
    // so offset 0 is still tried and the unsigned index does not wrap within the body: a tail of
    // 22 bytes starts at 1 and is read at 0.
    for (std::size_t at = tail.size() - END_SIZE + 1; at-- > 0;) {
        // In a tail of 100 bytes, a record at 70 must give a comment length of 8, as 70 + 22 + 8 =
        // 100. A signature that merely occurs inside a comment is passed over unless its own
        // length fits too.
        if (read32(tail, at) != END_SIGNATURE || at + END_SIZE + read16(tail, at + 20) != tail.size()) continue;
        // For an archive of 1000 bytes with that tail the record lies at 900 + 70 = 970. The check
        // of tail.size() against archiveSize keeps the subtraction from wrapping.
        const std::uint64_t recordOffset = archiveSize - tail.size() + at;
        ZipEnd end;
        end.entries = read16(tail, at + 10);
        end.directorySize = read32(tail, at + 12);
        end.directoryOffset = read32(tail, at + 16);
        const bool oneDisk =
            read16(tail, at + 4) == 0 && read16(tail, at + 6) == 0 && read16(tail, at + 8) == end.entries;
        // A record that fits the end but fails here ends the search; no earlier one is tried. The
        // count 0xffff is the zip64 mark, so at most 65534 entries get through.
        if (!oneDisk || end.entries == 0xffff || end.directoryOffset + end.directorySize != recordOffset)
            return std::nullopt;
        return end;
    }
    return std::nullopt;
}

std::optional<std::vector<ZipEntry>> readZipDirectory(std::string_view directory, const ZipEnd& end)
{
    if (directory.size() != end.directorySize || end.entries > MAX_ZIP_ENTRIES) return std::nullopt;
    std::vector<ZipEntry> entries;
    entries.reserve(end.entries);
    for (std::size_t i = 0; i < end.entries; ++i) {
        std::size_t length = 0;
        auto entry = readEntry(directory, length);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
        // readEntry() has made sure that length is no more than what is left.
        directory.remove_prefix(length);
    }
    // Bytes left over mean that the count and the size of the directory disagree.
    if (!directory.empty()) return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const ZipEntry& a, const ZipEntry& b) { return a.offset < b.offset; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZipEntry& entry = entries[i];
        entry.end = i + 1 < entries.size() ? entries[i + 1].offset : end.directoryOffset;
        // Each local header, at least as long as its name, and the data fit before the next.
        const std::uint64_t least = ZIP_LOCAL_HEADER_SIZE + entry.name.size() + std::uint64_t{entry.compressedSize};
        // Two entries at one offset are refused here, as the first then ends where it starts. That
        // test also keeps the subtraction from wrapping. An entry at 100 with a name of 5 bytes
        // and 20 of data needs 30 + 5 + 20 = 55, so the next may start at 155 at the earliest. The
        // local extra field is not counted, its length being unknown until the local header is
        // read.
        if (entry.offset >= entry.end || entry.end - entry.offset < least) return std::nullopt;
    }
    return entries;
}

std::string localHeaderOf(const ZipEntry& entry)
{
    const bool described = (entry.flags & ZIP_DATA_DESCRIPTOR_FLAG) != 0;
    std::string header;
    header.reserve(localHeaderSize(entry));
    put32(header, LOCAL_SIGNATURE);
    put16(header, entry.versionNeeded);
    put16(header, entry.flags);
    put16(header, entry.method);
    put16(header, entry.time);
    put16(header, entry.date);
    // A described entry has these three values after its data, where dataDescriptorOf() puts them.
    put32(header, described ? 0 : entry.crc);
    put32(header, described ? 0 : entry.compressedSize);
    put32(header, described ? 0 : entry.size);
    put16(header, static_cast<std::uint32_t>(entry.name.size()));
    put16(header, static_cast<std::uint32_t>(entry.extra.size()));
    return header + entry.name + entry.extra;
}

std::uint64_t localHeaderSize(const ZipEntry& entry)
{
    return ZIP_LOCAL_HEADER_SIZE + entry.name.size() + entry.extra.size();
}

std::string dataDescriptorOf(const ZipEntry& entry, bool signature)
{
    std::string descriptor;
    if (signature) put32(descriptor, DESCRIPTOR_SIGNATURE);
    put32(descriptor, entry.crc);
    put32(descriptor, entry.compressedSize);
    put32(descriptor, entry.size);
    return descriptor;
}

std::optional<std::uint64_t> dataOffsetOf(std::string_view localHeader, const ZipEntry& entry)
{
    if (localHeader.size() < ZIP_LOCAL_HEADER_SIZE || read32(localHeader, 0) != LOCAL_SIGNATURE) return std::nullopt;
    // The lengths come from the local header itself, whose extra field may differ from the
    // directory's. At offset 100, with a name of 5 bytes and an extra field of 4, the data starts
    // at 139.
    const std::uint64_t data = entry.offset + ZIP_LOCAL_HEADER_SIZE + read16(localHeader, 26) + read16(localHeader, 28);
    // The first test keeps entry.end - data from wrapping.
    if (data > entry.end || entry.end - data < entry.compressedSize) return std::nullopt;
    return data;
}
