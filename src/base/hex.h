// Bytes written as lowercase hexadecimal text.
#pragma once

#include <cstddef>
#include <string>

// Appends two digits per byte, the high half first, so the byte 10 gives "0a"; no bytes give "".
inline std::string lowercaseHex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
    }
    return hex;
}
