/*
 * Checks a jar while its bytes stream past, without holding it whole. write() takes the pieces in
 * order and keeps a count, a running SHA-256 when one is expected, the first four bytes and a
 * window of the last ones; accepts() judges these after the final piece. refusal_ says why either
 * one refused.
 */
#include "launcher/jar_check.h"

#include <algorithm>

namespace {

constexpr std::string_view LOCAL_FILE_HEADER("PK\x03\x04", 4);
constexpr std::string_view END_OF_CENTRAL_DIRECTORY("PK\x05\x06", 4);
constexpr std::size_t END_RECORD_SIZE = 22;

} // namespace

bool isZipArchive(std::string_view head, std::string_view tail)
{
    if (head.substr(0, LOCAL_FILE_HEADER.size()) != LOCAL_FILE_HEADER) return false;
    if (tail.size() > ZIP_TAIL_SIZE) tail = tail.substr(tail.size() - ZIP_TAIL_SIZE);
    if (tail.size() < END_RECORD_SIZE) return false;
    // The signature must leave room for the 22-byte record it opens: a tail of 100 bytes is
    // searched in its first 82, so the last possible start is 78.
    const std::string_view candidates = tail.substr(0, tail.size() - END_RECORD_SIZE + END_OF_CENTRAL_DIRECTORY.size());
    return candidates.rfind(END_OF_CENTRAL_DIRECTORY) != std::string_view::npos;
}

JarCheck::JarCheck(std::string expectedSha256, std::optional<std::uint64_t> expectedSize)
    : expectedSha256_(std::move(expectedSha256)), expectedSize_(expectedSize)
{
    if (!expectedSha256_.empty()) digest_ = std::make_unique<Sha256>();
}

bool JarCheck::write(const char* data, std::size_t size)
{
    // Compared with the room left instead of summed, so that a huge size cannot overflow;
    // received_ grows only past this test and stays within the limit.
    if (size > expectedSize_.value_or(MAX_JAR_SIZE) - received_) {
        tooLong_ = true;
        refusal_ = "the jar ran past " + std::to_string(expectedSize_.value_or(MAX_JAR_SIZE)) + " bytes";
        return false;
    }
    received_ += size;
    if (digest_) digest_->update(data, size);
    if (head_.size() < LOCAL_FILE_HEADER.size())
        head_.append(data, std::min(size, LOCAL_FILE_HEADER.size() - head_.size()));

    // Keep at most twice the tail window so trimming stays cheap.
    if (size >= ZIP_TAIL_SIZE) {
        tail_.assign(data + size - ZIP_TAIL_SIZE, ZIP_TAIL_SIZE);
    } else {
        tail_.append(data, size);
        if (tail_.size() > 2 * ZIP_TAIL_SIZE) tail_.erase(0, tail_.size() - ZIP_TAIL_SIZE);
    }
    return true;
}

bool JarCheck::accepts()
{
    if (tooLong_) return false;
    if (expectedSize_ && received_ != *expectedSize_) {
        refusal_ = "the jar has " + std::to_string(received_) + " bytes where " + std::to_string(*expectedSize_)
            + " were expected";
        return false;
    }
    if (!isZipArchive(head_, tail_)) {
        refusal_ = "the body is no zip archive";
        return false;
    }
    if (digest_) {
        const std::string sha256 = digest_->hexDigest();
        // Compared as text, so the expected hash has to use the same letter case as hexDigest().
        if (sha256 != expectedSha256_) {
            refusal_ = "the jar's SHA-256 is " + sha256 + " where " + expectedSha256_ + " was expected";
            return false;
        }
    }
    return true;
}
