// Unpacking a zip archive into a new folder, refusing any archive that could
// write outside it or past its bounds. Every entry lies below one top folder,
// whose content becomes the folder's; the archive is refused, with the reason
// and the entry's name, when an entry's name is absolute, has a drive
// letter, a ".." in it, a backslash or a NUL; when an entry is a link; when
// two entries have one name (told apart by case only where file names are);
// when it holds more entries, or unpacks to more bytes, than its bounds
// allow; when an entry is compressed by a method other than stored (0) or
// deflate (8), unpacks to other bytes than its header says, or fails its
// CRC-32. Files are created anew, never over anything, as plain files of
// the owner's (plain_file.h), and made durable before the unpack is done.
#pragma once

#include "transfer/result.h"
#include "transfer/zip_directory.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct UnpackBounds {
    std::size_t entries = 20000;
    std::uint64_t unpacked = std::uint64_t{1} << 30; // bytes, all entries together
    bool namesIgnoreCase = false;                    // two names that differ in case alone are one
};

// The largest central directory read.
constexpr std::uint64_t UNPACK_MAX_DIRECTORY_SIZE = 16 << 20;

// An entry as it is unpacked: its path below the top folder, '/' between
// its parts, empty for the top folder itself.
struct UnpackItem {
    ZipEntry entry;
    std::string path;
    bool folder = false;
    bool executable = false; // a Unix mode with an execute bit
};

// Reads size bytes of the archive from offset on: false when they cannot
// all be read.
using ArchiveReader = std::function<bool(std::uint64_t offset, char* data, std::size_t size)>;
// Takes a piece of an entry's data: false when it cannot be stored.
using EntryWriter = std::function<bool(const char* data, std::size_t size)>;

// The entries of the archive of archiveSize bytes, as its directory has
// them; the failure says why there are none (an archive cut short has no
// end record, or entries past its end).
Result<std::vector<ZipEntry>> readArchiveEntries(const ArchiveReader& read, std::uint64_t archiveSize,
                                                 const UnpackBounds& bounds);

// Every entry, checked against the bounds and the rules above but for its
// data; the failure names the first entry refused, and why.
Result<std::vector<UnpackItem>> checkUnpackItems(const std::vector<ZipEntry>& entries, const UnpackBounds& bounds);

// Hands the entry's data, unpacked, to write: fails as soon as it runs past
// the size its header says, and when it ends short of it, is cut short, does
// not inflate or fails its CRC-32.
Result<void> unpackEntryData(const ZipEntry& entry, const ArchiveReader& read, const EntryWriter& write);

// Unpacks the archive file into folder, which it creates: nothing may be at
// that name. On a failure, what was written stays for the caller to remove.
Result<void> unpackZip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       const UnpackBounds& bounds);

// Takes, or refuses with why, a folder just unpacked.
using UnpackedCheck = std::function<Result<void>(const std::filesystem::path& folder)>;

// The folder an unpack into target goes to first: .<target's name>.unpacking
// beside it.
std::filesystem::path unpackingFolder(const std::filesystem::path& target);

// Unpacks the archive into unpackingFolder(target), made anew (what an
// unpack cut short left there goes first), then, once every entry is written
// and synced and check (when given) takes the folder, renames it to target,
// where nothing may be. On a failure that folder is removed, and nothing is
// left under target's name.
Result<void> unpackZipAs(const std::filesystem::path& archive, const std::filesystem::path& target,
                         const UnpackBounds& bounds, const UnpackedCheck& check = nullptr);
