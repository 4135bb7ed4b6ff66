// Launcher version numbers: parsing dotted version text and ordering versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
};

// Reads up to three dot-separated fields, each like std::stoi (leading white
// space and a sign allowed, trailing text ignored); missing fields are 0.
// Nothing when a field reached is empty, not a number, or out of range.
std::optional<Version> parseVersion(const std::string& text);

// True when a orders strictly before b.
bool isOlderThan(const Version& a, const Version& b);
