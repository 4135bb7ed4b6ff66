// Fuzzes the readers of release signatures: the strict base64 reader and the
// signature check, down to the platform's verification with keys that are no
// point of the curve. None may crash. Base64 is read only in the one form
// that encoding its bytes gives back; a signature that verifies must stop
// verifying when the statement changes.
#include "base/base64.h"
#include "launcher/release/release_signature.h"
#include "platform/signature.h"
#include "support/release_vectors.h"
#include "test_keys.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string encodeBase64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = 0;
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        for (std::size_t i = 0; i < 3; ++i)
            group = (group << 8) | (i < count ? static_cast<std::uint8_t>(bytes[at + i]) : 0u);
        for (std::size_t i = 0; i < 4; ++i) text += i <= count ? alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto bytes = decodeBase64(text);
    if (bytes && encodeBase64(*bytes) != text) std::abort();

    if (isSignedByAnyKey(vectors::STATEMENT, text, TEST_RELEASE_KEYS)) {
        if (!bytes || bytes->size() != 64) std::abort();
        if (isSignedByAnyKey(vectors::STATEMENT + "\n", text, TEST_RELEASE_KEYS)) std::abort();
    }

    // Raw bytes: a signature, then a key, then the message.
    if (size >= 128) {
        P256Signature signature;
        P256PublicKey key;
        std::copy(data, data + 64, signature.begin());
        std::copy(data + 64, data + 128, key.begin());
        const std::string message(reinterpret_cast<const char*>(data) + 128, size - 128);
        verifyP256Signature(key, message, signature);
        verifyP256Signature(TEST_RELEASE_KEYS[0], message, signature);
    }
    return 0;
}
