/*
 * Keeps a jar's Java requirement in a small text file beside it, and fills a release number into a
 * download address. Reading a record ends in parseJavaRelease, the same check the manifest's value
 * goes through, so a damaged record reads as no requirement.
 */
#include "launcher/java/java_requirement.h"

#include "base/path_suffix.h"
#include "platform/atomic_file.h"
#include "platform/plain_file.h"

#include <algorithm>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path recordOf(const fs::path& jar)
{
    return withSuffix(jar, ".java");
}

} // namespace

std::optional<int> parseJavaRelease(const std::string& text)
{
    if (text.empty() || text.size() > 3 || text[0] == '0'
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

std::optional<int> readJavaRequirement(const fs::path& jar)
{
    std::string number = readFileStart(recordOf(jar), 7);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    return parseJavaRelease(number);
}

bool recordJavaRequirement(const fs::path& jar, std::optional<int> release)
{
    std::error_code ignored;
    // remove returns false both for a record that was not there and for one it could not delete.
    // The exists check tells them apart: no record left counts as success.
    if (!release) return fs::remove(recordOf(jar), ignored) || !fs::exists(recordOf(jar), ignored);
    return writeFileAtomically(recordOf(jar), std::to_string(*release) + "\n");
}

std::string javaDownloadPage(const std::string& address, int release)
{
    const std::string placeholder = "{release}";
    const std::string number = std::to_string(release);
    std::string page = address;
    // The search goes on behind the inserted number, so replaced text is not scanned again.
    for (std::size_t at = page.find(placeholder); at != std::string::npos;
         at = page.find(placeholder, at + number.size()))
        page.replace(at, placeholder.size(), number);
    return page;
}
