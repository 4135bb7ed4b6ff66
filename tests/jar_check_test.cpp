/*
 * Checks how a downloaded body is judged to be an archive. isZipArchive looks at a head and a tail
 * of the data, while JarCheck receives the stream through write() and gives its verdict in
 * accepts() after the last chunk. A false from write() refuses the chunk, which lets a transfer
 * stop early. The verdict must not depend on how the stream was cut, so the same bodies are fed in
 * several chunk sizes.
 */
#include "launcher/update/jar_check.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::makeZip;

// Feeds the check in pieces of the given size, as a transfer would.
bool checkInChunks(const std::string& body, std::size_t chunk)
{
    JarCheck check;
    for (std::size_t at = 0; at < body.size(); at += chunk)
        EXPECT_TRUE(check.write(body.data() + at, std::min(chunk, body.size() - at)));
    return static_cast<bool>(check.accepts());
}

TEST(IsZipArchive, NeedsLocalHeaderAtStartAndEndRecordNearTheEnd)
{
    const std::string zip = makeZip();
    EXPECT_TRUE(isZipArchive(zip, zip));

    // An end record without a comment is 22 bytes long, so this much text after it puts its first
    // byte exactly at the start of the window, and one more byte pushes it out.
    const std::string comment(ZIP_TAIL_SIZE - 22, 'c');
    EXPECT_TRUE(isZipArchive(zip, zip + comment)) << "end record at the edge of the window";
    EXPECT_FALSE(isZipArchive(zip, zip + comment + "x")) << "end record just outside the window";

    EXPECT_FALSE(isZipArchive("", ""));
    EXPECT_FALSE(isZipArchive("<html>", zip));
    EXPECT_FALSE(isZipArchive(zip, "<html><body>Please log in</body></html>"));
    EXPECT_FALSE(isZipArchive(zip, zip.substr(0, zip.size() - 1))) << "end record cut short";
    EXPECT_FALSE(isZipArchive("PK\x03", zip));
}

TEST(JarCheck, JudgesTheWholeStreamWhateverTheChunkSize)
{
    const std::string small = makeZip(100);
    const std::string large = makeZip(3 * ZIP_TAIL_SIZE + 17);
    // ZIP_TAIL_SIZE and one more are chunks that just fill the tail window and just overflow it,
    // while single bytes make it build up over many writes.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, ZIP_TAIL_SIZE, ZIP_TAIL_SIZE + 1, std::size_t{1} << 20}) {
        EXPECT_TRUE(checkInChunks(small, chunk)) << chunk;
        EXPECT_TRUE(checkInChunks(large, chunk)) << chunk;
        // The first half has the right start but no end record; the next line has the right end
        // behind a wrong start.
        EXPECT_FALSE(checkInChunks(large.substr(0, large.size() / 2), chunk)) << chunk;
        EXPECT_FALSE(checkInChunks("<html>" + large, chunk)) << chunk;
    }
}

TEST(JarCheck, AbortsAtTheFirstChunkPastTheExpectedSize)
{
    const std::string zip = makeZip(1000);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{100}, zip.size() + 1}) {
        JarCheck check({}, zip.size());
        const std::string body = zip + "x";
        // It advances only after an accepted write, so it ends at the start of the refused chunk.
        // With an archive of 1150 bytes and chunks of 100, eleven chunks pass and it stops at
        // 1100; the twelfth holds 50 good bytes and the extra one.
        std::size_t at = 0;
        while (at < body.size() && check.write(body.data() + at, std::min(chunk, body.size() - at))) at += chunk;
        // The chunk that holds the extra byte is the one refused, whole.
        EXPECT_EQ(at, zip.size() / chunk * chunk) << chunk;
        EXPECT_FALSE(check.accepts()) << chunk;
    }
}

TEST(JarCheck, AcceptsOnlyExactlyTheExpectedSize)
{
    const std::string zip = makeZip(1000);
    for (std::uint64_t size : {zip.size() - 1, zip.size(), zip.size() + 1}) {
        JarCheck check({}, size);
        // One byte too many is refused here at once, while one too few can only show in accepts(),
        // when no more data comes.
        const bool written = check.write(zip.data(), zip.size());
        EXPECT_EQ(written, size >= zip.size()) << size;
        EXPECT_EQ(written && check.accepts(), size == zip.size()) << size;
    }
}

TEST(JarCheck, WithoutAnExpectedSizeStopsPastTwoGibibytes)
{
    const std::string chunk(1 << 20, 'z');
    JarCheck check;
    // One buffer is fed again and again, so the limit is reached without holding that much in
    // memory.
    for (std::uint64_t written = 0; written < MAX_JAR_SIZE; written += chunk.size())
        ASSERT_TRUE(check.write(chunk.data(), chunk.size())) << written;
    EXPECT_FALSE(check.write("z", 1));
}

TEST(JarCheck, RefusesAnEmptyBody)
{
    JarCheck check;
    EXPECT_FALSE(check.accepts());
}

} // namespace
