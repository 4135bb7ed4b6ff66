#include "launcher/version.h"

#include <sstream>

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

Version parseVersion(const std::string& text)
{
    std::istringstream in(text);
    Version version;
    version.major = readField(in);
    version.minor = readField(in);
    version.patch = readField(in);
    return version;
}

bool isOlderThan(const Version& a, const Version& b)
{
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.patch < b.patch;
}
