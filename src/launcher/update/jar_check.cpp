/*
 * Checks a jar while it streams through, without holding the whole body: the base class counts and
 * hashes each chunk, while write keeps the first four bytes and a window of the last ones.
 * checkContent then looks for the zip marks in those two pieces.
 */
#include "launcher/update/jar_check.h"

#include <algorithm>

namespace {

constexpr std::string_view LOCAL_FILE_HEADER("PK\x03\x04", 4);
constexpr std::string_view END_OF_CENTRAL_DIRECTORY("PK\x05\x06", 4);
constexpr std::size_t END_RECORD_SIZE = 22;

const CheckWords JAR_WORDS = {
    "the jar ran past %1 bytes",
    "the jar has %1 bytes where %2 were expected",
    "the jar's SHA-256 is %1 where %2 was expected",
};

} // namespace

bool isZipArchive(std::string_view head, std::string_view tail)
{
    if (head.substr(0, LOCAL_FILE_HEADER.size()) != LOCAL_FILE_HEADER) return false;
    // JarCheck may hand over up to twice the window, as it trims late.
    if (tail.size() > ZIP_TAIL_SIZE) tail = tail.substr(tail.size() - ZIP_TAIL_SIZE);
    if (tail.size() < END_RECORD_SIZE) return false;
    // The record's start must leave room for its 22 bytes: in a 100-byte tail the search covers 82
    // bytes, so the last start it can find is 78.
    const std::string_view candidates = tail.substr(0, tail.size() - END_RECORD_SIZE + END_OF_CENTRAL_DIRECTORY.size());
    return candidates.rfind(END_OF_CENTRAL_DIRECTORY) != std::string_view::npos;
}

JarCheck::JarCheck(std::string expectedSha256, std::optional<std::uint64_t> expectedSize)
    : SizeAndDigestCheck(JAR_WORDS, std::move(expectedSha256), expectedSize, MAX_JAR_SIZE)
{
}

bool JarCheck::write(const char* data, std::size_t size)
{
    if (!SizeAndDigestCheck::write(data, size)) return false;
    // The first four bytes may arrive over several chunks.
    if (head_.size() < LOCAL_FILE_HEADER.size())
        head_.append(data, std::min(size, LOCAL_FILE_HEADER.size() - head_.size()));

    // Keep at most twice the tail window so trimming stays cheap.
    if (size >= ZIP_TAIL_SIZE) {
        // A chunk this long fills the window alone, so the earlier tail is dropped.
        tail_.assign(data + size - ZIP_TAIL_SIZE, ZIP_TAIL_SIZE);
    } else {
        tail_.append(data, size);
        if (tail_.size() > 2 * ZIP_TAIL_SIZE) tail_.erase(0, tail_.size() - ZIP_TAIL_SIZE);
    }
    return true;
}

Result<void> JarCheck::checkContent()
{
    if (!isZipArchive(head_, tail_)) return Failure{"the body is no zip archive", ""};
    return {};
}
