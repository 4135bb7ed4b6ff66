#include "launcher/version.h"

#include <sstream>
#include <stdexcept>

namespace {

// A field that the text never reaches keeps its "0"; a field that starts
// right after a trailing '.' reads as empty and fails to convert.
std::int32_t readField(std::istringstream& in)
{
    std::string field = "0";
    std::getline(in, field, '.');
    return std::stoi(field);
}

} // namespace

std::optional<Version> parseVersion(const std::string& text)
{
    std::istringstream in(text);
    Version version;
    try {
        version.major = readField(in);
        version.minor = readField(in);
        version.patch = readField(in);
    } catch (const std::logic_error&) { // std::stoi's invalid_argument and out_of_range
        return std::nullopt;
    }
    return version;
}

bool isOlderThan(const Version& a, const Version& b)
{
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.patch < b.patch;
}
