/*
 * Unpacks a zip archive into a new folder and stops at the first thing that does not hold.
 * unpackZipAs() fills a hidden folder beside the target and renames it only once it is complete
 * and checked. Within it, unpackZip() reads the directory and has every name, type and claimed
 * size checked before it creates anything, then writes the files and syncs them. Entry data flows
 * in pieces from an ArchiveReader, through inflating or copying, into an EntryOutput, which holds
 * it to the directory's size and CRC-32 on its way to the EntryWriter.
 */
#include "transfer/zip_unpack.h"

#include "platform/plain_file.h"
#include "platform/unpacked_files.h"
#include "transfer/guarded.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
// Octal Unix mode bits, compared with the high half of externalAttributes. Any one of the three
// execute bits makes a file executable.
constexpr std::uint32_t MODE_TYPE = 0170000;
constexpr std::uint32_t MODE_LINK = 0120000;
constexpr std::uint32_t MODE_EXECUTE = 0111;
constexpr std::size_t CHUNK = 256 * 1024;

Failure refusedEntry(const ZipEntry& entry, const std::string& why)
{
    return {"the entry \"" + entry.name + "\" " + why, ""};
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds A to Z only; the bytes of other letters in UTF-8 stay as they are, whatever the locale.
std::string folded(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name;
}

// Splits at each '/', keeping empty parts: "a//b" gives "a", "" and "b", and a name without a
// slash gives itself.
std::vector<std::string> partsOf(const std::string& name)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = name.find('/', start);
        // At the last part slash is npos; the count is then huge and substr() cuts it at the end
        // of the name.
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// Why the name cannot be unpacked as it stands; empty when it can.
std::string nameProblem(const std::string& name)
{
    // Must come first: name[0] and name.back() below need at least one character.
    if (name.empty()) return "has no name";
    if (name.find('\0') != std::string::npos) return "has a NUL in its name";
    // Windows takes a backslash as a separator, so "a\..\b" would pass as one harmless part in a
    // split at '/'.
    if (name.find('\\') != std::string::npos) return "has a backslash in its name";
    if (name[0] == '/') return "has an absolute name";
    // A folder's name ends in '/', its last part empty.
    const std::vector<std::string> parts = partsOf(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
    for (const std::string& part : parts) {
        // Tested in every part, not just the first: on Windows, appending a path that names
        // another drive replaces the folder it is appended to.
        if (part.size() >= 2 && isAsciiLetter(part[0]) && part[1] == ':') return "names a drive";
        if (part == "..") return "has .. in its name";
        // Below the top folder, "a//b" would name the root.
        if (part.empty()) return "has an empty part in its name";
    }
    return {};
}

// zlib's inflate state, ended with its owner.
class Inflater {
public:
    // Negative window bits make zlib expect raw deflate data, which is what zip holds, without
    // zlib's own header and checksum.
    Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (ready_) inflateEnd(&stream_);
    }
    // A copy would call inflateEnd() a second time on the same state.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// The unpacked data as it comes: counted against the header's size, its
// CRC-32 computed, and handed on.
class EntryOutput {
public:
    // Keeps references only, so the entry and the writer must outlive this object.
    EntryOutput(const ZipEntry& entry, const EntryWriter& write) : entry_(entry), write_(write) {}

    Result<void> take(const char* data, std::size_t size)
    {
        // written_ never exceeds entry_.size, so the subtraction cannot wrap. With 8 of 10 bytes
        // written, a piece of 3 is refused whole, before any of it is handed on: data that
        // inflates without end stops at the claimed size.
        if (size > entry_.size - written_)
            return refusedEntry(entry_, "unpacks past the " + std::to_string(entry_.size) + " bytes its header says");
        written_ += size;
        // The cast loses nothing, as the callers pass at most CHUNK bytes at a time.
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        if (!write_(data, size)) return refusedEntry(entry_, "could not be written");
        return {};
    }

    // take() only bounds the data from above; too little data, or wrong data of the right length,
    // shows only here, after the last piece.
    Result<void> end() const
    {
        if (written_ != entry_.size)
            return refusedEntry(entry_, "unpacks to " + std::to_string(written_) + " bytes, where its header says "
                                            + std::to_string(entry_.size));
        if (crc_ != entry_.crc) return refusedEntry(entry_, "fails its CRC-32");
        return {};
    }

private:
    const ZipEntry& entry_;
    const EntryWriter& write_;
    std::uint64_t written_ = 0;
    // With a null buffer crc32() returns the value to start from.
    uLong crc_ = crc32(0, nullptr, 0);
};

Result<void> inflateData(const ZipEntry& entry, std::uint64_t data, const ArchiveReader& read, EntryOutput& output)
{
    Inflater inflater;
    if (!inflater.ready()) return refusedEntry(entry, "could not be inflated: zlib did not start");
    z_stream& stream = inflater.stream();
    std::vector<char> in(CHUNK);
    std::vector<char> out(CHUNK);
    std::uint64_t left = entry.compressedSize;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Refilled only when used up: while input remains, next_in keeps its place in the buffer
        // for the next round.
        if (stream.avail_in == 0) {
            if (left == 0) return refusedEntry(entry, "is cut short: its deflate data ends before its end");
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
            // compressedSize - left is what has been read so far. For 600 KiB of data the reads
            // start at 0, 256 and 512 KiB, the last one 88 KiB long.
            if (!read(data + entry.compressedSize - left, in.data(), piece))
                return refusedEntry(entry, "could not be read");
            left -= piece;
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(piece);
        }
        // The whole output buffer is offered anew each round, as take() has dealt with the
        // previous contents.
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible with the buffers given, so the loop
        // goes on. Other codes, such as a call for a preset dictionary, refuse the entry.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return refusedEntry(entry, "does not inflate: " + std::string(stream.msg ? stream.msg : "bad data"));
        // avail_out is the room left, so the difference is what this round produced; it may be 0.
        if (const Result<void> taken = output.take(out.data(), out.size() - stream.avail_out); !taken) return taken;
    }
    return {};
}

Result<void> copyStored(const ZipEntry& entry, std::uint64_t data, const ArchiveReader& read, EntryOutput& output)
{
    // Stored data is its own unpacked form, so differing sizes are refused before anything is
    // read.
    if (entry.compressedSize != entry.size)
        return refusedEntry(entry, "is stored in " + std::to_string(entry.compressedSize)
                                       + " bytes, where its header says it unpacks to " + std::to_string(entry.size));
    std::vector<char> buffer(CHUNK);
    for (std::uint64_t done = 0; done < entry.compressedSize;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressedSize - done, CHUNK));
        if (!read(data + done, buffer.data(), piece)) return refusedEntry(entry, "could not be read");
        if (const Result<void> taken = output.take(buffer.data(), piece); !taken) return taken;
        done += piece;
    }
    return {};
}

} // namespace

Result<std::vector<ZipEntry>> readArchiveEntries(const ArchiveReader& read, std::uint64_t archiveSize,
                                                 const UnpackBounds& bounds)
{
    // A shorter archive is read whole, which keeps archiveSize - tail.size() from wrapping. An
    // empty one gives an empty tail, which readZipEnd() refuses.
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(archiveSize, ZIP_TAIL_SIZE)), '\0');
    if (!read(archiveSize - tail.size(), tail.data(), tail.size())) return Failure{"the archive could not be read", ""};
    const auto end = readZipEnd(tail, archiveSize);
    if (!end) return Failure{"the archive is cut short or no zip archive: no end record fits its end", ""};
    if (end->entries > bounds.entries)
        return Failure{"the archive holds " + std::to_string(end->entries) + " entries, more than "
                           + std::to_string(bounds.entries),
                       ""};
    // The size is the archive's own claim, up to nearly 4 GiB, so it is bounded before that much
    // memory is allocated.
    if (end->directorySize > UNPACK_MAX_DIRECTORY_SIZE)
        return Failure{"the archive's directory is larger than " + std::to_string(UNPACK_MAX_DIRECTORY_SIZE) + " bytes",
                       ""};
    std::string directory(static_cast<std::size_t>(end->directorySize), '\0');
    if (!read(end->directoryOffset, directory.data(), directory.size()))
        return Failure{"the archive's directory could not be read", ""};
    auto entries = readZipDirectory(directory, *end);
    if (!entries) return Failure{"the archive's directory does not read: an entry lies outside it or over another", ""};
    // Moves the vector out of the optional rather than copying every entry.
    return std::move(*entries);
}

// Turns the entries into paths below the target folder, dropping the top folder's name that they
// all must share. It touches no file, so a refusal here leaves nothing behind.
Result<std::vector<UnpackItem>> checkUnpackItems(const std::vector<ZipEntry>& entries, const UnpackBounds& bounds)
{
    if (entries.size() > bounds.entries)
        return Failure{"the archive holds " + std::to_string(entries.size()) + " entries, more than "
                           + std::to_string(bounds.entries),
                       ""};
    std::vector<UnpackItem> items;
    std::set<std::string> names;
    std::string top;
    std::uint64_t unpacked = 0;
    for (const ZipEntry& entry : entries) {
        // Later steps lean on this: the name is not empty, so back() is valid, and no part is
        // empty, so neither is the top folder's name.
        if (const std::string problem = nameProblem(entry.name); !problem.empty()) return refusedEntry(entry, problem);
        const std::uint32_t mode = entry.externalAttributes >> 16;
        // The type bits are compared as a whole: 0120777 & 0170000 is 0120000, a link. madeBy is
        // not consulted, so the bits count whatever system the entry names.
        if ((mode & MODE_TYPE) == MODE_LINK) return refusedEntry(entry, "is a link");
        if (entry.method != STORED && entry.method != DEFLATED)
            return refusedEntry(entry, "is compressed by method " + std::to_string(entry.method)
                                           + ", neither stored nor deflate");
        UnpackItem item{entry, {}, entry.name.back() == '/', (mode & MODE_EXECUTE) != 0};
        // Without its last '/', a folder "top/a/" has the same path as a file "top/a", and the set
        // below refuses the pair.
        const std::string name = item.folder ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        const auto slash = name.find('/');
        const std::string first = name.substr(0, slash);
        // The first entry in order of offset sets the top folder for the rest.
        if (top.empty()) top = first;
        // A name without a slash passes only as the top folder itself: "top/" is accepted, a file
        // "readme" is not.
        if (first != top || (slash == std::string::npos && !item.folder))
            return refusedEntry(entry, "lies outside the archive's one top folder, \"" + top + "\"");
        // "top/bin/app" becomes "bin/app", and "top/" becomes an empty path, which stands for the
        // target folder.
        item.path = slash == std::string::npos ? std::string() : name.substr(slash + 1);
        if (!names.insert(bounds.namesIgnoreCase ? folded(item.path) : item.path).second)
            return refusedEntry(entry, "has the name of another entry");
        // Summed from the claimed sizes, which is enough because EntryOutput later lets no entry
        // unpack past its own.
        unpacked += entry.size;
        if (unpacked > bounds.unpacked)
            return Failure{"the archive unpacks to more than " + std::to_string(bounds.unpacked) + " bytes", ""};
        items.push_back(std::move(item));
    }
    return items;
}

Result<void> unpackEntryData(const ZipEntry& entry, const ArchiveReader& read, const EntryWriter& write)
{
    std::string header(ZIP_LOCAL_HEADER_SIZE, '\0');
    const auto data = read(entry.offset, header.data(), header.size()) ? dataOffsetOf(header, entry) : std::nullopt;
    if (!data) return refusedEntry(entry, "has no local header that reads");
    EntryOutput output(entry, write);
    // Whatever is not stored is inflated, so the entry must have passed checkUnpackItems(), which
    // refuses other methods.
    const Result<void> unpacked =
        entry.method == STORED ? copyStored(entry, *data, read, output) : inflateData(entry, *data, read, output);
    if (!unpacked) return unpacked;
    return output.end();
}

namespace {

// Writes one file of the unpack, created anew.
Result<void> unpackFile(const UnpackItem& item, const fs::path& file, const ArchiveReader& read)
{
    // The stream's buffer outlives the stream, which may still flush into it as it closes.
    std::vector<char> buffer(CHUNK);
    const UniqueFile out = openPlainFile(file, FileAccess::CreateNew);
    if (!out) return refusedEntry(item.entry, "could not be created");
    // Has to come before the first write to the stream.
    std::setvbuf(out.get(), buffer.data(), _IOFBF, buffer.size());
    const Result<void> written = unpackEntryData(item.entry, read, [&](const char* data, std::size_t size) {
        return std::fwrite(data, 1, size, out.get()) == size;
    });
    if (!written) return written;
    // fwrite() may only have filled the buffer, so a full disk can show first at this flush. It
    // also has the bytes with the system before syncFile() opens the matter of durability.
    if (std::fflush(out.get()) != 0) return refusedEntry(item.entry, "could not be written");
    if (item.executable && !markExecutable(file)) return refusedEntry(item.entry, "could not be made runnable");
    return {};
}

} // namespace

Result<void> unpackZip(const fs::path& archive, const fs::path& folder, const UnpackBounds& bounds)
{
    const UniqueFile in = openPlainFile(archive, FileAccess::Read);
    std::error_code error;
    const std::uint64_t size = in ? fs::file_size(archive, error) : 0;
    if (!in || error) return Failure{"the archive could not be opened", archive.u8string()};
    // A short read counts as a failure, so the callers get all the bytes they asked for or none
    // they may use.
    const ArchiveReader read = [&](std::uint64_t offset, char* data, std::size_t length) {
        return seekFile(in.get(), offset) && std::fread(data, 1, length, in.get()) == length;
    };
    const auto entries = readArchiveEntries(read, size, bounds);
    if (!entries) return entries.failure();
    const auto items = checkUnpackItems(*entries, bounds);
    if (!items) return items.failure();
    // create_directory() returns false without an error when the folder exists; that is refused
    // too, so the files never mix with older ones.
    if (!fs::create_directory(folder, error) || error)
        return Failure{"the folder could not be created", folder.u8string() + ": " + error.message()};
    std::vector<fs::path> files;
    std::vector<fs::path> folders = {folder};
    for (const UnpackItem& item : *items) {
        const fs::path path = folder / fs::u8path(item.path);
        const fs::path parent = item.folder ? path : path.parent_path();
        // Entries come in order of offset, so a file may precede its folder's entry, or have none.
        // Folders that exist already are no error here.
        fs::create_directories(parent, error);
        if (error) return refusedEntry(item.entry, "has no folder: " + error.message());
        if (item.folder) {
            folders.push_back(path);
            continue;
        }
        if (const Result<void> written = unpackFile(item, path, read); !written) return written;
        files.push_back(path);
        folders.push_back(parent);
    }
    // Written in full first, then synced: the first sync then writes nearly
    // everything at once, where a sync after each file would wait each time.
    for (const fs::path& file : files)
        if (!syncFile(file)) return Failure{"an unpacked file could not be made durable", file.u8string()};
    // Files in one folder each added it, and unique() drops only equal neighbours, hence the sort.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // On POSIX systems syncing a file does not make its name durable; that takes a sync of the
    // folder holding it.
    for (const fs::path& made : folders)
        if (!syncFolder(made)) return Failure{"an unpacked folder could not be made durable", made.u8string()};
    return {};
}

fs::path unpackingFolder(const fs::path& target)
{
    // "/opt/app" gives "/opt/.app.unpacking". The shared parent lets the last step be a rename
    // instead of a copy.
    return target.parent_path() / fs::u8path("." + target.filename().u8string() + ".unpacking");
}

Result<void> unpackZipAs(const fs::path& archive, const fs::path& target, const UnpackBounds& bounds,
                         const UnpackedCheck& check)
{
    const fs::path folder = unpackingFolder(target);
    std::error_code error;
    // unpackZip() refuses a folder that exists, so leftovers have to go first. Finding nothing to
    // remove is not an error.
    fs::remove_all(folder, error);
    if (error) return Failure{"what an earlier unpack left could not be removed", folder.u8string()};
    Result<void> unpacked = guarded([&] { return unpackZip(archive, folder, bounds); });
    // The check sees the whole unpacked folder while it still has its temporary name, so a refusal
    // leaves the target as it was.
    if (unpacked && check) unpacked = check(folder);
    if (unpacked && !renameFolderWaiting(folder, target))
        unpacked = Failure{"the unpacked folder could not take its name", target.u8string()};
    // The result of this removal is not looked at: the caller gets the failure that led here, and
    // the next run clears whatever remains.
    if (!unpacked) fs::remove_all(folder, error);
    return unpacked;
}
