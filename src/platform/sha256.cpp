#include "platform/sha256.h"

#include "platform/hex.h"

std::string Sha256::hexDigest()
{
    const auto bytes = digest();
    return lowercaseHex(bytes.data(), bytes.size());
}
