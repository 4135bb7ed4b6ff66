// Numbers as manifests and records write them: decimal digits without sign,
// and without a leading zero unless the number is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number, when the text is one that fits in 64 bits; nothing otherwise.
std::optional<std::uint64_t> parseDecimal(const std::string& text);
