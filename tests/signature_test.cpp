/*
 * Checks verifyP256Signature on fixed vectors: a signature must hold under its own key and fail
 * under another key, after a changed bit, or with degenerate values. The vectors are Base64 text,
 * which signature() decodes into the fixed-size array that the verifier takes.
 */
#include "platform/signature.h"

#include "base/base64.h"
#include "support/release_vectors.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const P256PublicKey& keyA()
{
    return TEST_RELEASE_KEYS.at(0);
}
const P256PublicKey& keyB()
{
    return TEST_RELEASE_KEYS.at(1);
}

P256Signature signature(const std::string& base64)
{
    const auto bytes = decodeBase64(base64);
    P256Signature result{};
    // A wrong length is reported without ending the test; the copy below then takes the shorter of
    // the two lengths and leaves the rest zero.
    EXPECT_TRUE(bytes && bytes->size() == result.size()) << base64;
    if (bytes) std::copy_n(bytes->begin(), std::min(bytes->size(), result.size()), result.begin());
    return result;
}

// The same vectors pass in both builds: libcrypto on Linux, BCrypt on Windows.
TEST(P256Signature, EachVectorVerifiesUnderItsOwnKeyOnly)
{
    const struct {
        std::string signature;
        // A reference, not a copy: the loop finds a case's own key by comparing addresses, and a
        // copied key would match none.
        const P256PublicKey& key;
    } cases[] = {
        {vectors::SIGNED_BY_A, keyA()},
        {vectors::SIGNED_BY_B, keyB()},
        {vectors::SIGNED_BY_OTHER, TEST_OTHER_KEY},
    };
    for (const auto& c : cases)
        for (const P256PublicKey* key : {&keyA(), &keyB(), &TEST_OTHER_KEY})
            EXPECT_EQ(verifyP256Signature(*key, vectors::STATEMENT, signature(c.signature)), key == &c.key)
                << c.signature;
}

TEST(P256Signature, AnyChangedByteFails)
{
    const P256Signature good = signature(vectors::SIGNED_BY_A);
    // These are the first and last bytes of each half: r fills bytes 0 to 31, s bytes 32 to 63.
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
        P256Signature changed = good;
        changed[at] ^= 0x01;
        EXPECT_FALSE(verifyP256Signature(keyA(), vectors::STATEMENT, changed)) << "signature byte " << at;
    }
    for (std::size_t at : {std::size_t{0}, vectors::STATEMENT.size() / 2, vectors::STATEMENT.size() - 1}) {
        std::string message = vectors::STATEMENT;
        message[at] ^= 0x01;
        EXPECT_FALSE(verifyP256Signature(keyA(), message, good)) << "message byte " << at;
    }
    // The signature covers the exact length: one byte more at the end or one less at the start
    // must fail.
    EXPECT_FALSE(verifyP256Signature(keyA(), vectors::STATEMENT + "\n", good));
    EXPECT_FALSE(verifyP256Signature(keyA(), vectors::STATEMENT.substr(1), good));
}

TEST(P256Signature, DegenerateSignaturesAndKeysFail)
{
    const P256Signature good = signature(vectors::SIGNED_BY_A);
    P256Signature zero{};
    P256Signature ones;
    ones.fill(0xff); // r and s beyond the order of the curve
    P256Signature zeroS = good;
    // Only s is cleared, so r keeps its good value and the zero in s alone must cause the refusal.
    std::fill(zeroS.begin() + 32, zeroS.end(), 0);
    for (const P256Signature* bad : {&zero, &ones, &zeroS})
        EXPECT_FALSE(verifyP256Signature(keyA(), vectors::STATEMENT, *bad));

    P256PublicKey offTheCurve = keyA();
    offTheCurve[63] ^= 0x01;
    P256PublicKey zeroKey{};
    // The signature is the good one here, so only the key can make the check fail.
    for (const P256PublicKey* bad : {&offTheCurve, &zeroKey})
        EXPECT_FALSE(verifyP256Signature(*bad, vectors::STATEMENT, good));
}

} // namespace
