// A body cut off before its end, kept for a later run to continue: the part
// file, and beside it (part + ".meta") a record of what the part belongs to
// and of the server's validator of the body, its strong ETag or else its
// Last-Modified date. The next request for the same thing asks for the rest
// (resumeRange: the bytes from the kept length on, if the validator still
// holds), and only an answer that continues the part exactly is appended to
// it: the Content-Range the platform hands over as text is read here.
#pragma once

#include "platform/http.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The bytes of the whole a 206 answer carries: "bytes first-last/total".
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};

// A Content-Range value read strictly; nothing for "bytes */total", an
// unknown total, a range that ends before it starts or past the total.
std::optional<ByteRange> parseContentRange(const std::string& value);

// The range a 2xx answer carries: a 206's Content-Range, when it reads;
// nothing for any other status.
std::optional<ByteRange> rangeOf(const HttpResponse& response);

struct PartRecord {
    std::string owner;        // what the part belongs to, in the caller's words
    std::string etag;         // the strong ETag, quotes included; or empty
    std::string lastModified; // the Last-Modified date, when there is no ETag
};

// The longest record read; a longer file is no record.
constexpr std::size_t MAX_PART_RECORD_SIZE = 4096;

// The record file beside a part.
std::filesystem::path partRecordPath(const std::filesystem::path& part);

// The record in a file; nothing when it is missing, longer than
// MAX_PART_RECORD_SIZE or not of the form written below.
std::optional<PartRecord> readPartRecord(const std::filesystem::path& file);
// The record's text: "etag <value>" or "last-modified <value>", a line end,
// then the owner.
std::string partRecordText(const PartRecord& record);
// Writes the record through a temporary file; false when it could not.
bool writePartRecord(const std::filesystem::path& file, const PartRecord& record);

// The record an answer allows: nothing when it has neither a strong ETag
// nor a Last-Modified date, or one that does not fit on a line.
std::optional<PartRecord> recordOfAnswer(const std::string& owner, const HttpResponse& response);

// The range that asks for the rest of a kept part, held to its validator.
RangeRequest resumeRange(const PartRecord& record, std::uint64_t keptLength);

// What to do with the answer to a request that asked for the bytes from
// keptLength on (0: asked for the whole body, record ignored).
enum class AnswerUse {
    Append,    // a 206 that continues the kept part to the end of the same body
    StartOver, // any other 2xx: the whole body, from its first byte
    Refuse,    // a 206 that does not continue the part, or that was not asked for
};
AnswerUse useOfAnswer(std::uint64_t keptLength, const PartRecord& record, const HttpResponse& response);
