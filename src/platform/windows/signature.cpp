/*
 * Checks an ECDSA P-256 signature over the SHA-256 digest of a message. The raw public key is
 * wrapped in the blob BCrypt imports, the message is hashed with Sha256, and BCrypt compares the
 * two. A failure on the way gives false, the same answer as a wrong signature.
 */
#include "platform/signature.h"

#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <exception>
#include <memory>

namespace {

struct AlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct KeyDestroyer {
    void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;
using Key = std::unique_ptr<void, KeyDestroyer>;

Algorithm openAlgorithm()
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) return {};
    return Algorithm(algorithm);
}

// BCrypt's public key blob: its header, then X and Y.
Key importKey(BCRYPT_ALG_HANDLE algorithm, const P256PublicKey& publicKey)
{
    // The header wants the length of one coordinate, hence half the key: 32 for the 64 bytes of X
    // and Y.
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(publicKey.size() / 2)};
    UCHAR blob[sizeof header + sizeof publicKey];
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, publicKey.data(), publicKey.size());
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0)))
        return {};
    return Key(key);
}

} // namespace

bool verifyP256Signature(const P256PublicKey& publicKey, std::string_view message, const P256Signature& signature)
{
    try {
        const Algorithm algorithm = openAlgorithm();
        // Without an algorithm the key stays empty, so one test covers both failures. Being
        // declared after the algorithm, the key is destroyed before it.
        const Key key = algorithm ? importKey(algorithm.get(), publicKey) : Key();
        if (!key) return false;
        Sha256 sha;
        sha.update(message.data(), message.size());
        auto digest = sha.digest();
        P256Signature rs = signature; // BCrypt takes it through a pointer to non-const
        // The signature goes in as plain r and s, one after the other, and ECDSA takes no padding
        // information.
        return BCRYPT_SUCCESS(BCryptVerifySignature(key.get(), nullptr, digest.data(),
                                                    static_cast<ULONG>(digest.size()), rs.data(),
                                                    static_cast<ULONG>(rs.size()), 0));
    } catch (const std::exception&) {
        // Sha256 throws when BCrypt fails; a signature that could not be checked counts as not
        // valid.
        return false;
    }
}
