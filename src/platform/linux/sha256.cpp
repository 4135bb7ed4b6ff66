/*
 * Feeds bytes through a libcrypto digest context held in State. The constructor starts SHA-256,
 * update adds data in call order, and digest finishes the context, which nothing here starts
 * again. Any libcrypto failure throws.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Sha256::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("Cannot compute SHA-256 digests");
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, std::size_t size)
{
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1)
        throw std::runtime_error("Cannot compute SHA-256 digests");
}

std::array<std::uint8_t, 32> Sha256::digest()
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // The final call reports how many bytes it wrote; a count other than 32 throws, so no partly
    // filled array is returned.
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("Cannot compute SHA-256 digests");
    return digest;
}
