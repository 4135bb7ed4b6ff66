// Small text tests shared by the readers of names, records and manifests.
#pragma once

#include <string_view>

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An ASCII digit, whatever the locale.
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An ASCII hexadecimal digit, either case.
inline bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
