// Fuzzes the checks of an archive to unpack: its directory and the rules for
// each entry's name, kind and bounds, then each entry's data, inflated into
// nothing. The input is an archive; its size's parity decides whether names
// that differ in case alone are one. Whatever is taken must stay below the
// folder it is unpacked into, within the bounds, and no entry's data may
// come out longer than its header says.
#include "transfer/zip_unpack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

// Whether the path, below a folder, names something inside it.
bool staysInside(const std::string& path)
{
    const std::filesystem::path folder = "/unpacked";
    const std::filesystem::path joined = (folder / std::filesystem::u8path(path)).lexically_normal();
    const std::string text = joined.generic_u8string();
    return text == "/unpacked" || text.rfind("/unpacked/", 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    const UnpackBounds bounds{64, 1 << 20, size % 2 == 0};
    const ArchiveReader read = [&](std::uint64_t offset, char* into, std::size_t length) {
        if (offset > archive.size() || length > archive.size() - offset) return false;
        std::memcpy(into, archive.data() + offset, length);
        return true;
    };
    const auto entries = readArchiveEntries(read, archive.size(), bounds);
    if (!entries) return 0;
    const auto items = checkUnpackItems(*entries, bounds);
    if (!items) return 0;
    require(items->size() <= bounds.entries);
    std::uint64_t declared = 0;
    std::set<std::string> names;
    for (const UnpackItem& item : *items) {
        require(staysInside(item.path));
        require(item.path.find('\\') == std::string::npos && item.path.find('\0') == std::string::npos);
        std::string name = item.path;
        if (bounds.namesIgnoreCase)
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        require(names.insert(name).second);
        declared += item.entry.size;
        std::uint64_t written = 0;
        const Result<void> unpacked = unpackEntryData(item.entry, read, [&](const char*, std::size_t length) {
            written += length;
            return true;
        });
        require(written <= item.entry.size);
        if (unpacked) require(written == item.entry.size);
    }
    require(declared <= bounds.unpacked);
    return 0;
}
