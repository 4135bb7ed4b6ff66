#include "launcher/manifest.h"

#include "platform/http.h"

#include <algorithm>
#include <exception>

namespace {

constexpr std::size_t MAX_VERSION_LENGTH = 64;

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isVersionCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || c == '.' || c == '+' || c == '-' || c == '_';
}

// The raw value of the first member named key: from its colon to the first
// ',' after it or, when no ',' follows at all, to the first '}'.
bool findMemberValue(const std::string& body, const std::string& key, std::string& value)
{
    const auto keyAt = body.find('"' + key + '"');
    if (keyAt == std::string::npos) return false;
    const auto colon = body.find(':', keyAt);
    if (colon == std::string::npos) return false;
    auto end = body.find(',', colon + 1);
    if (end == std::string::npos) end = body.find('}', colon + 1);
    if (end == std::string::npos) return false;
    value = body.substr(colon + 1, end - colon - 1);
    return true;
}

} // namespace

bool readManifest(const std::string& body, std::string& versionText)
{
    std::string value;
    if (!findMemberValue(body, "version", value)) return false;

    const auto urlAt = body.find("\"url\"");
    if (urlAt == std::string::npos) return false;
    const auto urlColon = body.find(':', urlAt);
    if (urlColon == std::string::npos || body.find('}', urlColon) == std::string::npos) return false;

    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char c) { return isAsciiSpace(c) || c == '"'; }),
                value.end());
    if (value.empty() || value.size() > MAX_VERSION_LENGTH
        || !std::all_of(value.begin(), value.end(), isVersionCharacter))
        return false;

    versionText = value;
    return true;
}

bool fetchManifest(std::string& versionText, const std::string& url)
{
    try {
        return readManifest(httpGet(url), versionText);
    } catch (const std::exception&) {
        return false;
    }
}
