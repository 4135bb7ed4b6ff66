// Reading a zip archive's central directory from bytes a server sent: where
// the directory lies (the end record within the archive's last bytes), and
// its entries, each held to lie inside the archive, before the directory and
// apart from every other. Bytes that do not read so give nothing, never a
// read past what was given. Archives that need zip64 records, span disks or
// hold more than MAX_ZIP_ENTRIES entries are not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t MAX_ZIP_ENTRIES = 65535;

// The end-of-central-directory record lies within this many bytes of the end.
constexpr std::size_t ZIP_TAIL_SIZE = 65557;

// Where the central directory lies.
struct ZipEnd {
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0; // up to the end record, which follows it at once
    std::size_t entries = 0;
};

// An entry as the central directory describes it.
struct ZipEntry {
    std::string name;
    std::string extra;        // the directory's extra field
    std::uint16_t madeBy = 0; // its high byte the system that made it (3: Unix)
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t externalAttributes = 0; // the high 16 bits a Unix mode, where a Unix system made it
    std::uint64_t offset = 0;             // of its local header
    std::uint64_t end = 0;                // where the next entry, or the directory, starts
};

// The flag of an entry whose sizes and CRC-32 follow its data in a descriptor.
constexpr std::uint16_t ZIP_DATA_DESCRIPTOR_FLAG = 0x0008;

// The end record found in tail, the last bytes of an archive of archiveSize
// bytes: the last one whose comment reaches exactly to the end, with a
// directory that ends where the record starts.
std::optional<ZipEnd> readZipEnd(std::string_view tail, std::uint64_t archiveSize);

// The entries of directory, the end's directorySize bytes at its
// directoryOffset, in the order of their offsets.
std::optional<std::vector<ZipEntry>> readZipDirectory(std::string_view directory, const ZipEnd& end);

// The bytes of a local header that says what the entry says: its sizes and
// CRC-32 zero when they follow in a descriptor, the directory's extra field.
std::string localHeaderOf(const ZipEntry& entry);
std::uint64_t localHeaderSize(const ZipEntry& entry);
// The entry's data descriptor, with its signature (16 bytes) or without (12).
std::string dataDescriptorOf(const ZipEntry& entry, bool signature);

// Where the entry's data starts, read from the first LOCAL_HEADER_SIZE bytes
// at its offset: nothing when they are no local header or the data would
// not end before the entry does.
constexpr std::size_t ZIP_LOCAL_HEADER_SIZE = 30;
std::optional<std::uint64_t> dataOffsetOf(std::string_view localHeader, const ZipEntry& entry);
