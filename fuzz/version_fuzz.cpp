// Fuzzes the version parser: any text either parses or is refused (an
// exception that escapes is a finding). The input holds two version texts separated by the first line
// end; whatever parses must be ordered as a strict total order.
#include "launcher/version.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool sameVersion(const Version& a, const Version& b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    const auto a = parseVersion(input.substr(0, lineEnd));
    const auto b = lineEnd == std::string::npos ? std::nullopt : parseVersion(input.substr(lineEnd + 1));

    if (a && isOlderThan(*a, *a)) std::abort();
    if (a && b) {
        const bool aFirst = isOlderThan(*a, *b);
        const bool bFirst = isOlderThan(*b, *a);
        if (aFirst && bFirst) std::abort();
        if (!aFirst && !bFirst && !sameVersion(*a, *b)) std::abort();
    }
    return 0;
}
