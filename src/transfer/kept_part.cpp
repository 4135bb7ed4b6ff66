/*
 * Keeps the validator of a half-received body on disk and decides whether a later answer may be
 * joined to it. An answer's ETag or date becomes a record, the record is written as text and read
 * back under the same checks, and its validator then goes out with the range request. The answer
 * to that request is compared with both the record and the kept length before a byte is appended.
 */
#include "transfer/kept_part.h"

#include "base/path_suffix.h"
#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/plain_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace fs = std::filesystem;

namespace {

const std::string ETAG = "etag ";
const std::string LAST_MODIFIED = "last-modified ";
// Longer than any validator a server would send.
constexpr std::size_t MAX_VALIDATOR_SIZE = 512;

// A value that fits on a line of the record, and in a header.
bool isOneLine(const std::string& value)
{
    // Without the cast, a signed char above 0x7f would be negative and count as a control
    // character.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    return !value.empty() && value.size() <= MAX_VALIDATOR_SIZE && std::none_of(value.begin(), value.end(), control);
}

// A weak ETag (W/"…") cannot ask for a range.
bool isStrongEtag(const std::string& etag)
{
    return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"' && isOneLine(etag);
}

// Reads the decimal number at `at` up to `end`, moving `at` past it; nothing
// for no digits or a number too large.
std::optional<std::uint64_t> readNumber(const std::string& text, std::size_t& at, char end)
{
    std::uint64_t value = 0;
    const std::size_t start = at;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Tested before multiplying, since unsigned overflow wraps silently: after
        // 1844674407370955161 a digit 5 still fits, a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // An `end` of '\0' means the text must stop here, so "200 " is no total.
    if (at == start || (end ? at >= text.size() || text[at] != end : at != text.size())) return std::nullopt;
    ++at;
    return value;
}

} // namespace

std::optional<ByteRange> parseContentRange(const std::string& value)
{
    const std::string unit = "bytes ";
    if (value.compare(0, unit.size(), unit) != 0) return std::nullopt;
    std::size_t at = unit.size();
    const auto first = readNumber(value, at, '-');
    const auto last = first ? readNumber(value, at, '/') : std::nullopt;
    const auto total = last ? readNumber(value, at, '\0') : std::nullopt;
    // `last` is inclusive: "bytes 100-199/200" passes, "bytes 100-200/200" does not.
    if (!total || *last < *first || *last >= *total) return std::nullopt;
    return ByteRange{*first, *last, *total};
}

std::optional<ByteRange> rangeOf(const HttpResponse& response)
{
    return response.status == 206 ? parseContentRange(response.contentRange) : std::nullopt;
}

fs::path partRecordPath(const fs::path& part)
{
    return withSuffix(part, ".meta");
}

std::optional<PartRecord> readPartRecord(const fs::path& file)
{
    const UniqueFile in = openPlainFile(file, FileAccess::Read);
    // The extra byte tells a file over the limit from one exactly at it. A file that cannot be
    // opened gives empty text, refused below for having no line end.
    std::string text(MAX_PART_RECORD_SIZE + 1, '\0');
    text.resize(in ? std::fread(text.data(), 1, text.size(), in.get()) : 0);
    const auto lineEnd = text.find('\n');
    if (text.size() > MAX_PART_RECORD_SIZE || lineEnd == std::string::npos) return std::nullopt;

    const std::string validator = text.substr(0, lineEnd);
    PartRecord record;
    // The owner may itself hold line ends; the validator cannot, as isOneLine refuses them.
    record.owner = text.substr(lineEnd + 1);
    if (startsWith(validator, ETAG)) {
        record.etag = validator.substr(ETAG.size());
        if (!isStrongEtag(record.etag)) return std::nullopt;
    } else if (startsWith(validator, LAST_MODIFIED)) {
        record.lastModified = validator.substr(LAST_MODIFIED.size());
        if (!isOneLine(record.lastModified)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return record;
}

std::string partRecordText(const PartRecord& record)
{
    return (record.etag.empty() ? LAST_MODIFIED + record.lastModified : ETAG + record.etag) + "\n" + record.owner;
}

bool writePartRecord(const fs::path& file, const PartRecord& record)
{
    return writeFileAtomically(file, partRecordText(record));
}

std::optional<PartRecord> recordOfAnswer(const std::string& owner, const HttpResponse& response)
{
    // A weak ETag is passed over for the date, so at most one validator is set.
    PartRecord record{owner, {}, {}};
    if (isStrongEtag(response.etag))
        record.etag = response.etag;
    else if (isOneLine(response.lastModified))
        record.lastModified = response.lastModified;
    else
        return std::nullopt;
    return record;
}

RangeRequest resumeRange(const PartRecord& record, std::uint64_t keptLength)
{
    RangeRequest range;
    range.first = keptLength;
    // If the body has changed, the server answers with all of it instead of a range, which
    // useOfAnswer takes as StartOver.
    range.ifRange = record.etag.empty() ? record.lastModified : record.etag;
    return range;
}

AnswerUse useOfAnswer(std::uint64_t keptLength, const PartRecord& record, const HttpResponse& response)
{
    if (response.status != 206) return AnswerUse::StartOver;
    const std::optional<ByteRange> range = rangeOf(response);
    if (keptLength == 0 || !range) return AnswerUse::Refuse;
    const bool sameBody =
        record.etag.empty() ? response.lastModified == record.lastModified : response.etag == record.etag;
    // With 100 bytes kept, "bytes 100-199/200" continues the part, with a length of 100 or 0;
    // "bytes 100-149/200" stops short and is refused.
    const bool continues = range->first == keptLength && range->last + 1 == range->total
                           && (response.length == 0 || response.length == range->total - keptLength);
    return sameBody && continues ? AnswerUse::Append : AnswerUse::Refuse;
}
