#include "transfer/overlapped_sha256.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using test_support::sha256Of;

constexpr std::size_t BUFFER = OverlappedSha256::BUFFER_SIZE;
constexpr std::size_t QUEUE = OverlappedSha256::BUFFERS * BUFFER;

std::string overlappedDigestInPieces(const std::string& data, std::size_t piece)
{
    OverlappedSha256 sha;
    for (std::size_t at = 0; at < data.size(); at += piece)
        sha.update(data.data() + at, std::min(piece, data.size() - at));
    return sha.hexDigest();
}

// Bytes that repeat only over long stretches, so that a buffer hashed twice,
// skipped or out of order changes the digest.
std::string bodyOf(std::size_t size)
{
    std::string body(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : body) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return body;
}

// Bodies around the size of a buffer and of the whole queue, and past it,
// handed over in pieces that do not divide the buffers: the same digest as
// one pass of the plain digest.
TEST(OverlappedSha256, MatchesTheDigestInOnePassWhateverTheSizesAndPieces)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, BUFFER - 1, BUFFER, BUFFER + 1, QUEUE - 1, QUEUE,
                                   QUEUE + 1, 3 * QUEUE + 13}) {
        const std::string body = bodyOf(size);
        const std::string expected = sha256Of(body);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4099}, BUFFER + 3, QUEUE + 5}) {
            if (piece == 1 && size > BUFFER + 1) continue; // a million calls add nothing
            EXPECT_EQ(overlappedDigestInPieces(body, piece), expected) << size << " bytes in pieces of " << piece;
        }
    }
}

TEST(OverlappedSha256, MatchesAKnownDigest)
{
    EXPECT_EQ(overlappedDigestInPieces(std::string(1000000, 'a'), 65536),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace
