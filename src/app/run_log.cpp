/*
 * Turns each report into one dated line of the log file, which the constructor opens for appending
 * and each write flushes. Before a line is built, the text is split at white space and quotes,
 * each word loses its credentials, and the separators are put back as they were. The file is
 * rolled over only in the constructor, so a long run may grow it past the limit until the next
 * start.
 */
#include "app/run_log.h"

#include "settings/settings.h"

#include <algorithm>
#include <ctime>

namespace fs = std::filesystem;

namespace {

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

bool endsWord(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\'' || c == '"' || c == '`';
}

// Removes the credentials that start the part [start, end) of word: all up
// to its last '@', unless a '/' comes before the '@' without a ':' before the
// '/' (then the '@' is in a path), or a password is needed and no ':' comes
// before the '@'.
void dropUserInfo(std::string& word, std::size_t start, std::size_t end, bool needsPassword)
{
    // With an empty part, end - 1 could wrap around, so that case is settled first. The search
    // runs backwards from end and may find an '@' before start, which belongs to an earlier part.
    const std::size_t at = end == start ? std::string::npos : word.rfind('@', end - 1);
    if (at == std::string::npos || at < start) return;
    const std::string before = word.substr(start, at - start);
    const std::size_t colon = before.find(':');
    const std::size_t slash = before.find('/');
    if (needsPassword && colon == std::string::npos) return;
    // In "host/a@b" the slash comes first and no colon precedes it, so the '@' stays; in
    // "user:p/w@host" the colon precedes the slash, so "host" is left.
    if (slash != std::string::npos && (colon == std::string::npos || colon > slash)) return;
    word.erase(start, at + 1 - start);
}

std::size_t endOf(const std::string& word, std::size_t start, const char* ends)
{
    return std::min(word.find_first_of(ends, start), word.size());
}

std::string wordWithoutCredentials(std::string word)
{
    const std::string mark = "://";
    if (word.find(mark) == std::string::npos) {
        // A backslash ends the part too: "C:\dir@x" is searched only up to "C:", so a Windows path
        // is not taken for a user and password.
        dropUserInfo(word, 0, endOf(word, 0, "\\?#"), true);
        return word;
    }
    // Erasing happens behind found, so searching on from found + 1 stays valid and meets further
    // addresses in the same word.
    for (std::size_t found = word.find(mark); found != std::string::npos; found = word.find(mark, found + 1)) {
        const std::size_t start = found + mark.size();
        dropUserInfo(word, start, endOf(word, start, "?#"), false);
    }
    return word;
}

} // namespace

RunLog::RunLog(const fs::path& installDir) : file_(installDir / "bootstrapper.log")
{
    std::error_code error;
    // A failed file_size gives the largest value, which would pass the size test; the check of
    // error must therefore come after it.
    if (fs::is_regular_file(fs::symlink_status(file_, error)) && fs::file_size(file_, error) > LOG_LIMIT && !error) {
        const fs::path older = installDir / "bootstrapper.log.1";
        fs::remove(older, error); // a rename does not replace a file on Windows
        fs::rename(file_, older, error);
    }
    out_ = openPlainFile(file_, FileAccess::Append);
}

void RunLog::write(const std::string& stage, const std::string& text)
{
    if (!out_) return;
    const std::string line = utcNow() + ' ' + BOOTSTRAPPER_VERSION + ' ' + PLATFORM_NAME + ' ' + stage + ": "
                             + withoutCredentials(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), out_.get());
    // Flushed per line, so that lines already written survive a run that ends abruptly.
    std::fflush(out_.get());
}

std::string loggedAddress(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

std::string withoutCredentials(const std::string& text)
{
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !endsWord(text[end])) ++end;
        result += wordWithoutCredentials(text.substr(start, end - start));
        if (end < text.size()) result += text[end];
        // Steps over the separator just copied; after the last word it passes the text's size and
        // ends the loop.
        start = end + 1;
    }
    return result;
}
