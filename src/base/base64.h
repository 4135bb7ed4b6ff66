// Strict base64 (standard alphabet, padded with '='): a text is read only in
// the one form that encoding its bytes gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes, or nothing when the text is not in that form: a length that is
// not a multiple of 4, a character outside the alphabet, '=' anywhere but in
// the last one or two places, or bits set that no byte uses.
std::optional<std::string> decodeBase64(std::string_view text);
