/*
 * Reads digits one by one, refusing signs, spaces and leading zeros.
 */
#include "base/decimal.h"

#include <limits>

std::optional<std::uint64_t> parseDecimal(const std::string& text)
{
    if (text.empty() || (text[0] == '0' && text.size() > 1)) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as overflow would wrap silently: after 1844674407370955161, a
        // 5 fits but a 6 does not.
        if (number > (max - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}
