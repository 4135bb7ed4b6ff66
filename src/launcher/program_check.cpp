/*
 * Judges a body while it streams in: write() counts and hashes each piece, and accepts() compares
 * the totals once the body has ended. Whichever of them refuses leaves its reason in refusal_.
 */
#include "launcher/program_check.h"

ProgramCheck::ProgramCheck(std::string expectedSha256, std::uint64_t expectedSize)
    : expectedSha256_(std::move(expectedSha256)), expectedSize_(expectedSize)
{
}

bool ProgramCheck::write(const char* data, std::size_t size)
{
    // Subtracting cannot wrap, as received_ never passes expectedSize_. With 10 expected and 8
    // received, a piece of 3 is refused unhashed.
    if (size > expectedSize_ - received_) {
        refusal_ = "the program ran past its signed " + std::to_string(expectedSize_) + " bytes";
        return false;
    }
    received_ += size;
    digest_.update(data, size);
    return true;
}

bool ProgramCheck::accepts()
{
    if (received_ != expectedSize_) {
        refusal_ = "the program has " + std::to_string(received_) + " bytes, not its signed "
            + std::to_string(expectedSize_);
        return false;
    }
    const std::string sha256 = digest_.hexDigest();
    if (sha256 != expectedSha256_) {
        refusal_ = "the program's SHA-256 is " + sha256 + ", not its signed " + expectedSha256_;
        return false;
    }
    return true;
}
