// SHA-256 digests computed piece by piece as data streams in: BCrypt on
// Windows, OpenSSL's libcrypto elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* data, std::size_t size);
    // The digest; ends the computation.
    std::array<std::uint8_t, 32> digest();
    // The digest in lowercase hexadecimal; ends the computation.
    std::string hexDigest();

private:
    struct State;
    std::unique_ptr<State> state_;
};
