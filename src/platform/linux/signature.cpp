/*
 * Checks P-256 signatures over SHA-256 of a message with libcrypto. The raw public key becomes an
 * EVP_PKEY and the two 32-byte halves of the signature become DER, then both go to a one-shot
 * verification. A step that fails yields an empty key or vector, which verify turns into false, so
 * a caller sees one answer for malformed input, failed allocation and a wrong signature alike.
 */
#include "platform/signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One overload for each libcrypto type, so Owned<T> picks the matching free function from its
// pointer type.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
    void operator()(BIGNUM* number) const { BN_free(number); }
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// The key from its point, which libcrypto checks to lie on the curve.
Owned<EVP_PKEY> importKey(const P256PublicKey& publicKey)
{
    unsigned char point[1 + sizeof publicKey] = {0x04}; // uncompressed form
    std::copy(publicKey.begin(), publicKey.end(), point + 1);
    // The parameters only point at group and point, so both arrays must live until
    // EVP_PKEY_fromdata returns. The name is a writable array because the constructor takes a
    // char*; the length 0 makes it measure the string itself.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return {};
    return Owned<EVP_PKEY>(key);
}

// r || s in the DER form that libcrypto verifies.
std::vector<unsigned char> derSignature(const P256Signature& signature)
{
    const Owned<ECDSA_SIG> pair(ECDSA_SIG_new());
    Owned<BIGNUM> r(BN_bin2bn(signature.data(), 32, nullptr));
    Owned<BIGNUM> s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    // ECDSA_SIG_set0 takes over both numbers only when it succeeds. Until then r and s stay with
    // their owners, which free them on the early return; releasing them sooner would leak them on
    // failure.
    if (!pair || !r || !s || ECDSA_SIG_set0(pair.get(), r.get(), s.get()) != 1) return {};
    r.release(); // the pair owns them now
    s.release();
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer itself, to be freed with
    // OPENSSL_free. The length varies: an integer whose top bit is set gains a leading zero byte,
    // and leading zeros are dropped.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(pair.get(), &der);
    if (length <= 0) return {};
    const Owned<unsigned char> owned(der);
    return std::vector<unsigned char>(der, der + length);
}

bool verify(const P256PublicKey& publicKey, std::string_view message, const P256Signature& signature)
{
    const Owned<EVP_PKEY> key = importKey(publicKey);
    const std::vector<unsigned char> der = derSignature(signature);
    const Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    // The tests run left to right, so no null key or context reaches libcrypto. EVP_DigestVerify
    // gives 0 for a mismatch and may give a negative value for other errors, so only a comparison
    // with 1 accepts.
    return key && !der.empty() && context
           && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
           && EVP_DigestVerify(context.get(), der.data(), der.size(),
                               reinterpret_cast<const unsigned char*>(message.data()), message.size())
                  == 1;
}

} // namespace

bool verifyP256Signature(const P256PublicKey& publicKey, std::string_view message, const P256Signature& signature)
{
    const bool valid = verify(publicKey, message, signature);
    // A refusal leaves its reasons queued; they must not be taken for the
    // failure of a later transfer.
    ERR_clear_error();
    return valid;
}
