/*
 * Computes SHA-256 digests with Windows' BCrypt functions. The constructor sets up the hash,
 * update may be called any number of times, and digest finishes it, after which it takes no more
 * data. A failed call throws.
 */
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace {

void check(NTSTATUS status)
{
    if (status < 0) throw std::runtime_error("Cannot compute SHA-256 digests");
}

} // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    ~State()
    {
        // The hash goes before its provider. Null handles are skipped, as this also runs when the
        // constructor throws halfway.
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    check(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    check(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, std::size_t size)
{
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    while (size > 0) {
        // Pieces are at most 1 GiB, so 2.5 GiB goes in as 1, 1 and 0.5.
        const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        check(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), piece, 0));
        data += piece;
        size -= piece;
    }
}

std::array<std::uint8_t, 32> Sha256::digest()
{
    std::array<std::uint8_t, 32> digest{};
    check(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}
