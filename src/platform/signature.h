// ECDSA P-256 signatures over SHA-256, checked with the crypto the platform
// ships: BCrypt on Windows, OpenSSL's libcrypto elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A public key is the point X || Y, a signature r || s: 32 bytes each, big-endian.
using P256PublicKey = std::array<std::uint8_t, 64>;
using P256Signature = std::array<std::uint8_t, 64>;

// True when signature is a valid signature of message under publicKey; false
// for anything else, a key that is no point of the curve included. Never throws.
bool verifyP256Signature(const P256PublicKey& publicKey, std::string_view message, const P256Signature& signature);
