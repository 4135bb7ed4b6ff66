/*
 * Runs a table of range requests against a byte stream and checks the status, Content-Range,
 * length and bytes of the answers. expectRangeCases first fetches the whole file to learn its ETag
 * and date, then builds a request from each table line and cuts the expected body out of
 * rangeCaseFile. The stream must therefore serve exactly those bytes, with both validators.
 */
#include "support/range_cases.h"

#include "support/memory_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test_support {

namespace {

// One line of the table. An empty range sends no Range, and an empty contentRange on a 2xx status
// expects the whole file.
struct RangeCase {
    std::string range;
    std::string ifRange;
    int status = 0;
    std::string contentRange;
};

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

std::vector<RangeCase> rangeCases()
{
    std::vector<RangeCase> cases;
    std::istringstream lines(readFile(linuxFile(KELVRA_SOURCE_DIR "/tests/support/range_cases.txt")));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '|');) fields.push_back(trimmed(field));
        // Columns left out at the end of a line become empty strings. The status cannot be left
        // out, as std::stoi throws on an empty field.
        fields.resize(4);
        cases.push_back({fields[0], fields[1], std::stoi(fields[2]), fields[3]});
    }
    return cases;
}

// The request of a case's Range line, in the forms a client sends.
std::optional<RangeRequest> requestOf(const std::string& range)
{
    if (range.empty()) return std::nullopt;
    std::smatch parts;
    if (!std::regex_match(range, parts, std::regex("bytes=([0-9]*)-([0-9]*)")))
        throw std::runtime_error("no range: " + range);
    RangeRequest request;
    // "bytes=-5" asks for the last 5 bytes, "bytes=5-" for all from offset 5, "bytes=2-5" for
    // offsets 2 to 5. A bare "bytes=-" passes the pattern, but std::stoull then throws.
    if (parts[1].length() == 0) {
        request.suffix = std::stoull(parts[2]);
    } else {
        request.first = std::stoull(parts[1]);
        if (parts[2].length() > 0) request.last = std::stoull(parts[2]);
    }
    return request;
}

// The If-Range of a case, with the file's validators in place of their names.
std::string validatorOf(const std::string& name, const HttpResponse& whole)
{
    if (name == "etag") return whole.etag;
    if (name == "date") return whole.lastModified;
    if (name == "weak etag") return "W/" + whole.etag;
    if (name == "other etag") return "\"another-file\"";
    if (name == "other date") return "Thu, 01 Jan 1970 00:00:00 GMT";
    if (!name.empty()) throw std::runtime_error("no validator: " + name);
    return "";
}

// The bytes a 2xx answer with this Content-Range holds.
std::string bytesOf(const std::string& file, const std::string& contentRange)
{
    std::smatch parts;
    // Both ends are inclusive: "bytes 2-5/1000" gives 5 + 1 - 2 = 4 bytes from offset 2. Text that
    // does not match, such as an empty one, stands for the whole file.
    if (!std::regex_match(contentRange, parts, std::regex("bytes ([0-9]+)-([0-9]+)/[0-9]+"))) return file;
    const std::uint64_t first = std::stoull(parts[1]);
    return file.substr(first, std::stoull(parts[2]) + 1 - first);
}

} // namespace

std::string rangeCaseFile()
{
    std::string file(1000, '\0');
    // The values repeat only after 251 bytes, so neighbouring offsets differ and a range shifted
    // by a few bytes shows up.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 % 251);
    return file;
}

void expectRangeCases(const ByteStream& stream)
{
    RecordingSink whole;
    stream(HttpRequest{}, whole);
    // Without validators the "etag" and "date" cases would send an empty If-Range and test
    // something else.
    ASSERT_FALSE(whole.answer.etag.empty());
    ASSERT_FALSE(whole.answer.lastModified.empty());
    const std::vector<RangeCase> cases = rangeCases();
    // Guards against a table that is empty or cut short, with which the loop would pass having
    // checked little.
    ASSERT_GT(cases.size(), 20u);
    const std::string file = rangeCaseFile();
    for (const RangeCase& c : cases) {
        SCOPED_TRACE("Range: " + c.range + ", If-Range: " + c.ifRange);
        HttpRequest request{requestOf(c.range)};
        if (request.range) {
            // The request must turn back into the table's own text, which shows that requestOf
            // lost nothing.
            EXPECT_EQ(rangeValue(*request.range), c.range);
            request.range->ifRange = validatorOf(c.ifRange, whole.answer);
        }
        RecordingSink sink;
        int status = 0;
        try {
            stream(request, sink);
            status = sink.answer.status;
        } catch (const HttpError& error) {
            // A status outside 2xx arrives as an exception, so it is taken from the error and
            // compared like the others.
            status = error.status();
        }
        EXPECT_EQ(status, c.status);
        if (status < 200 || status > 299) continue;
        EXPECT_EQ(sink.answer.contentRange, c.contentRange);
        const std::string expected = bytesOf(file, c.contentRange);
        EXPECT_EQ(sink.answer.length, expected.size());
        // Compared as a plain condition, so that a failure prints the size and not up to 1000
        // binary bytes.
        EXPECT_TRUE(sink.body == expected) << sink.body.size() << " bytes";
    }
}

} // namespace test_support
