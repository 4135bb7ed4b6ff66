/*
 * Writes the 32 digest bytes as 64 hexadecimal digits.
 */
#include "platform/sha256.h"

#include "base/hex.h"

std::string Sha256::hexDigest()
{
    const auto bytes = digest();
    return lowercaseHex(bytes.data(), bytes.size());
}
