// The central directory reader: what it reads of a real archive, the local
// headers it rebuilds, and directories that lie.
#include "transfer/zip_directory.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace test_support;

// Shared by the tests below, which change copies only. The header walk and the lies rely on its
// three entries and their order.
const std::string ARCHIVE = makeZip(
    {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"}, {"a/B.class", std::string(300, 'b')}, {"c.txt", "c"}});

// Reads a little-endian number from its highest byte down: 78 56 34 12 gives 0x12345678. The cast
// keeps a byte above 0x7f from being sign-extended into the upper bits.
std::uint32_t get32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// The entries of a whole archive, when it reads.
std::optional<std::vector<ZipEntry>> entriesOf(const std::string& archive)
{
    const auto end = readZipEnd(archive, archive.size());
    // Checked before the cut, because substr throws for a start past the end and quietly shortens
    // a size that runs past it.
    if (!end || end->directoryOffset + end->directorySize > archive.size()) return std::nullopt;
    return readZipDirectory(std::string_view(archive).substr(end->directoryOffset, end->directorySize), *end);
}

// Where the end record and the n-th directory header of ARCHIVE start.
std::size_t endRecord()
{
    // An end record without a comment is 22 bytes long, so this holds for ARCHIVE but not for the
    // commented copy below.
    return ARCHIVE.size() - 22;
}
std::size_t directoryHeader(std::size_t n)
{
    // The end record keeps the directory's offset at byte 16. Each step skips the 46 fixed bytes
    // and the name, whose length is at bytes 28 and 29: the first header, with a name of 20 bytes,
    // takes 66. Extra fields and comments are not counted, so the archive must have none in its
    // directory.
    std::size_t at = get32(ARCHIVE, endRecord() + 16);
    for (std::size_t i = 0; i < n; ++i) at += 46 + (ARCHIVE[at + 28] & 0xff) + (ARCHIVE[at + 29] & 0xff) * 256;
    return at;
}

TEST(ZipDirectory, ReadsEveryEntryAndRebuildsItsLocalHeader)
{
    const auto entries = entriesOf(ARCHIVE);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[1].name, "a/B.class");
    EXPECT_EQ((*entries)[1].compressedSize, 300u);
    // An entry ends where the next local header starts, and the last one where the directory
    // starts.
    EXPECT_EQ((*entries)[1].end, (*entries)[2].offset);
    EXPECT_EQ((*entries)[2].end, get32(ARCHIVE, endRecord() + 16));
    for (const ZipEntry& entry : *entries) {
        EXPECT_EQ(localHeaderOf(entry), ARCHIVE.substr(entry.offset, localHeaderSize(entry))) << entry.name;
        EXPECT_EQ(dataOffsetOf(ARCHIVE.substr(entry.offset, ZIP_LOCAL_HEADER_SIZE), entry),
                  entry.offset + localHeaderSize(entry))
            << entry.name;
    }
}

TEST(ZipDirectory, FindsTheEndRecordBeforeAComment)
{
    std::string commented = ARCHIVE;
    // The low byte of the comment's length, the record's last field. The five bytes added next
    // begin with the end record's own signature, so a search from the back meets a false record
    // first.
    commented[commented.size() - 2] = 5;
    commented += "PK\x05\x06!";
    const auto end = readZipEnd(commented, commented.size());
    ASSERT_TRUE(end);
    EXPECT_EQ(end->entries, 3u);
    // Given only the archive's last bytes, and those of a longer file.
    EXPECT_TRUE(readZipEnd(std::string_view(commented).substr(commented.size() - 40), commented.size()));
    // With the file said to be one byte longer, record and comment no longer reach its end.
    EXPECT_FALSE(readZipEnd(commented, commented.size() + 1));
}

TEST(ZipDirectory, RefusesADirectoryThatLies)
{
    const std::size_t second = directoryHeader(1);
    // Each change touches one fact and leaves the rest true. In a directory header, byte 20 holds
    // the compressed size, 24 the unpacked size and 42 the local header's offset; the end record
    // has the disk at 4, the two entry counts at 8 and 10, and the directory's size at 12. Both
    // counts are raised together so that they still agree, and 301 is one byte more than the
    // second entry's real 300.
    const std::vector<std::pair<const char*, std::function<void(std::string&)>>> lies = {
        {"an offset past the directory",
         [&](std::string& a) { put32(a, second + 42, get32(a, endRecord() + 16) + 5); }},
        {"an offset past the file", [&](std::string& a) { put32(a, second + 42, 0xfffffff0); }},
        {"two entries at one offset", [&](std::string& a) { put32(a, second + 42, 0); }},
        {"data that runs into the next entry", [&](std::string& a) { put32(a, second + 20, 301); }},
        {"a size past the end", [&](std::string& a) { put32(a, second + 20, 0x7fffffff); }},
        {"a zip64 size", [&](std::string& a) { put32(a, second + 24, 0xffffffff); }},
        {"more entries than the directory holds",
         [&](std::string& a) { a[endRecord() + 8] = a[endRecord() + 10] = 4; }},
        {"a directory past the end record",
         [&](std::string& a) { put32(a, endRecord() + 16, get32(a, endRecord() + 16) + 1); }},
        {"a directory longer than the file", [&](std::string& a) { put32(a, endRecord() + 12, 0x7fffffff); }},
        {"a name past the directory", [&](std::string& a) { a[directoryHeader(2) + 29] = 9; }},
        {"no directory header", [&](std::string& a) { a[second] = 'X'; }},
        {"another disk", [&](std::string& a) { a[endRecord() + 4] = 1; }},
    };
    for (const auto& [lie, change] : lies) {
        // A fresh copy each time, so that an archive is refused for its own lie and not for an
        // earlier one.
        std::string archive = ARCHIVE;
        change(archive);
        EXPECT_FALSE(entriesOf(archive)) << lie;
    }
    EXPECT_FALSE(readZipEnd("PK\x05\x06", 4));
    EXPECT_FALSE(readZipEnd(ARCHIVE.substr(0, ARCHIVE.size() - 1), ARCHIVE.size() - 1));
}

TEST(ZipDirectory, RefusesALocalHeaderThatDoesNotFitItsEntry)
{
    const auto entries = entriesOf(ARCHIVE);
    ASSERT_TRUE(entries);
    const ZipEntry& entry = (*entries)[1];
    std::string header = ARCHIVE.substr(entry.offset, ZIP_LOCAL_HEADER_SIZE);
    header[28] = 40; // an extra field that pushes the data past the entry's end
    EXPECT_FALSE(dataOffsetOf(header, entry));
    // The signature of a directory header where that of a local header belongs; the next line
    // gives one byte less than the fixed 30.
    EXPECT_FALSE(dataOffsetOf("PK\x01\x02" + header.substr(4), entry));
    EXPECT_FALSE(dataOffsetOf(header.substr(0, 29), entry));
}

} // namespace
