/*
 * Counts and hashes a body as write() receives it, then judges the totals in accepts(). A refusal
 * in write() stays in written_, which accepts() returns before any other test.
 */
#include "transfer/body_check.h"

namespace {

// The words with %1 and %2 replaced by first and second.
std::string worded(const std::string& words, const std::string& first, const std::string& second = {})
{
    std::string text;
    for (std::size_t at = 0; at < words.size(); ++at) {
        // Inserted text is not scanned again, so a %2 inside first stays as it is.
        if (words[at] == '%' && at + 1 < words.size() && (words[at + 1] == '1' || words[at + 1] == '2')) {
            text += words[++at] == '1' ? first : second;
        } else {
            text += words[at];
        }
    }
    return text;
}

} // namespace

SizeAndDigestCheck::SizeAndDigestCheck(CheckWords words, std::string expectedSha256,
                                       std::optional<std::uint64_t> expectedSize, std::uint64_t maxSize)
    : words_(std::move(words)), expectedSha256_(std::move(expectedSha256)), expectedSize_(expectedSize),
      maxSize_(maxSize)
{
    if (!expectedSha256_.empty()) digest_ = std::make_unique<OverlappedSha256>();
}

bool SizeAndDigestCheck::write(const char* data, std::size_t size)
{
    const std::uint64_t bound = expectedSize_.value_or(maxSize_);
    // received_ never exceeds bound, so the subtraction cannot wrap, while received_ + size could
    // overflow. With a bound of 100 and 90 received, 10 more bytes pass and 11 are refused.
    if (size > bound - received_) {
        digest_.reset();
        written_ = Failure{worded(words_.ranPast, std::to_string(bound)), ""};
        return false;
    }
    received_ += size;
    if (digest_) digest_->update(data, size);
    return true;
}

Result<void> SizeAndDigestCheck::accepts()
{
    // Must come first: the refused piece was not counted and digest_ is gone, so the tests below
    // could accept a body cut short.
    if (!written_) return written_;
    if (expectedSize_ && received_ != *expectedSize_)
        return Failure{worded(words_.otherSize, std::to_string(received_), std::to_string(*expectedSize_)), ""};
    if (Result<void> content = checkContent(); !content) return content;
    if (digest_) {
        const std::string sha256 = digest_->hexDigest();
        if (sha256 != expectedSha256_) return Failure{worded(words_.otherDigest, sha256, expectedSha256_), ""};
    }
    return {};
}
