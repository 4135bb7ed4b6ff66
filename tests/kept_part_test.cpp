/*
 * Checks how an interrupted download is kept and continued. recordOfAnswer takes the owner text
 * and a validator, an ETag or a date, from a response; writePartRecord and readPartRecord carry
 * them in a file beside the part; resumeRange turns the record into a range request; and
 * useOfAnswer decides whether the reply is appended, starts the file over or is refused. The
 * validator has to match, because otherwise the ends of two different bodies could be joined into
 * one file.
 */
#include "transfer/kept_part.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

const std::string DATE = "Tue, 15 Nov 1994 12:45:26 GMT";

TEST(PartRecord, IsReadBackAsWritten)
{
    TempDir temp;
    const fs::path file = partRecordPath(temp.path() / "kelvralauncher_1.4.2.jar.part");
    EXPECT_EQ(file.filename().u8string(), "kelvralauncher_1.4.2.jar.part.meta");
    // The owner may span several lines or be empty. An ETag of two quotes is a real one with
    // nothing between them, unlike the empty string, which means that there is none.
    for (const PartRecord& record : {PartRecord{"address a\nversion 1.4.2\n", "\"e1\"", ""},
                                     PartRecord{"address a\n", "", DATE}, PartRecord{"", "\"\"", ""}}) {
        ASSERT_TRUE(writePartRecord(file, record));
        const auto read = readPartRecord(file);
        ASSERT_TRUE(read) << partRecordText(record);
        EXPECT_EQ(read->owner, record.owner);
        EXPECT_EQ(read->etag, record.etag);
        EXPECT_EQ(read->lastModified, record.lastModified);
    }
    // Once written, the record must leave no .part file of its own behind.
    EXPECT_FALSE(fs::exists(temp.path() / "kelvralauncher_1.4.2.jar.part.meta.part"));
}

TEST(PartRecord, OnlyAWellFormedRecordWithinItsBoundIsRead)
{
    // The ETag line takes 9 bytes with its line end, so the owner fills the rest and the whole
    // text is exactly as long as the bound.
    const std::string longOwner(MAX_PART_RECORD_SIZE - std::string("etag \"e\"\n").size(), 'o');
    // The first line holds the validator and must end with a line break; what follows is the
    // owner.
    const struct {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"an ETag", "etag \"e\"\nowner\n", true},
        {"a date", "last-modified " + DATE + "\nowner\n", true},
        {"exactly as long as the bound", "etag \"e\"\n" + longOwner, true},
        {"one byte past the bound", "etag \"e\"\n" + longOwner + "o", false},
        {"a weak ETag", "etag W/\"e\"\nowner\n", false},
        {"an ETag without quotes", "etag e\nowner\n", false},
        {"a control character in the ETag", "etag \"e\te\"\nowner\n", false},
        {"an empty date", "last-modified \nowner\n", false},
        {"no line end", "etag \"e\"", false},
        {"another kind of line", "size 100\nowner\n", false},
        {"empty", "", false},
    };
    TempDir temp;
    for (const auto& c : cases) {
        writeFile(temp.path() / "record", c.text);
        EXPECT_EQ(readPartRecord(temp.path() / "record").has_value(), c.read) << c.what;
    }
    EXPECT_FALSE(readPartRecord(temp.path() / "missing"));
}

// Writes the range out as header text, so ByteRange{4, 9, 10} becomes "bytes 4-9/10" and has to
// pass the real parser. A length of 0 means that none was announced.
HttpResponse answer(int status, const std::string& etag, const std::string& lastModified,
                    std::optional<ByteRange> range = std::nullopt, std::uint64_t length = 0)
{
    HttpResponse response;
    response.status = status;
    response.etag = etag;
    response.lastModified = lastModified;
    if (range)
        response.contentRange = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/"
                                + std::to_string(range->total);
    response.length = length;
    return response;
}

TEST(ContentRange, ReadsOnlyAWholeByteRangeWithinItsTotal)
{
    // The last position is inclusive: 9-9/10 is a single byte, and 0-10/10 reaches one past the
    // end. One row has a total of 2^32, which needs more than 32 bits, and another has a number
    // too large for 64 bits.
    const struct {
        std::string value;
        std::optional<std::uint64_t> first; // nothing when refused
    } cases[] = {
        {"bytes 0-9/10", 0},
        {"bytes 4-9/10", 4},
        {"bytes 9-9/10", 9},
        {"bytes 0-2147483647/4294967296", 0},
        {"bytes */10", std::nullopt},
        {"bytes 0-9/*", std::nullopt},
        {"bytes 5-4/10", std::nullopt},
        {"bytes 0-10/10", std::nullopt},
        {"bytes 0-9/10 ", std::nullopt},
        {"bytes -9/10", std::nullopt},
        {"bytes 0-99999999999999999999/1", std::nullopt},
        {"bytes  0-9/10", std::nullopt},
        {"items 0-9/10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = parseContentRange(c.value);
        // From here on both values are set or both are empty, so the expected one can be read
        // whenever the range can.
        ASSERT_EQ(range.has_value(), c.first.has_value()) << c.value;
        if (range) {
            EXPECT_EQ(range->first, *c.first) << c.value;
        }
    }
    const auto range = parseContentRange("bytes 4-9/10");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->last, 9u);
    EXPECT_EQ(range->total, 10u);
}

// Only a 206 carries a range.
TEST(ContentRange, IsReadOnlyFromA206)
{
    const auto range = rangeOf(answer(206, "", "", ByteRange{4, 9, 10}));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 4u);
    EXPECT_FALSE(rangeOf(answer(200, "", "", ByteRange{4, 9, 10})));
    HttpResponse unreadable = answer(206, "", "");
    // A range of unknown total cannot show that it reaches the end of the body, so even a 206
    // gives nothing here.
    unreadable.contentRange = "bytes 4-9/*";
    EXPECT_FALSE(rangeOf(unreadable));
}

TEST(PartRecord, TakesTheStrongETagElseTheDate)
{
    // A weak ETag does not promise identical bytes, so it cannot vouch for a continued file, and
    // the date takes its place if there is one. A date with a line break is refused, since sent
    // back in a request header it would begin a new line there.
    const struct {
        const char* what;
        std::string etag;
        std::string lastModified;
        std::optional<std::string> validator; // what the range holds for; nothing when no record
    } cases[] = {
        {"a strong ETag", "\"e\"", DATE, "\"e\""},
        {"a weak ETag and a date", "W/\"e\"", DATE, DATE},
        {"only a date", "", DATE, DATE},
        {"a date with a line end", "", DATE + "\r\nX: y", std::nullopt},
        {"a weak ETag only", "W/\"e\"", "", std::nullopt},
        {"nothing", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto record = recordOfAnswer("owner\n", answer(200, c.etag, c.lastModified));
        ASSERT_EQ(record.has_value(), c.validator.has_value()) << c.what;
        if (!record) continue;
        EXPECT_EQ(record->owner, "owner\n") << c.what;
        // With 600 bytes kept, 0 to 599 are on disk and 600 is the next one needed. The request
        // leaves the end open, and ifRange names the body it holds for.
        const RangeRequest rest = resumeRange(*record, 600);
        EXPECT_EQ(rest.first, 600u) << c.what;
        EXPECT_FALSE(rest.last) << c.what;
        EXPECT_FALSE(rest.suffix) << c.what;
        EXPECT_EQ(rest.ifRange, *c.validator) << c.what;
    }
}

TEST(UseOfAnswer, AppendsOnlyWhatContinuesTheKeptPartToTheEndOfTheSameBody)
{
    const PartRecord byEtag{"owner", "\"e\"", ""};
    const PartRecord byDate{"owner", "", DATE};
    // Bytes 600 to 999 are 400 bytes, so an announced length of 400 fits and 401 contradicts the
    // range.
    const ByteRange rest{600, 999, 1000};
    // A 2xx other than 206 brings the whole body, so the file starts over. A 206 is appended only
    // if it begins exactly at the kept length, ends at total - 1, agrees with any announced length
    // and repeats the recorded validator. For a record made by ETag, a date in the answer is no
    // substitute. With nothing kept no range was asked for, so a 206 is refused even if it covers
    // the whole body.
    const struct {
        const char* what;
        std::uint64_t kept;
        PartRecord record;
        HttpResponse response;
        AnswerUse use;
    } cases[] = {
        {"the rest, same ETag", 600, byEtag, answer(206, "\"e\"", "", rest, 400), AnswerUse::Append},
        {"the rest, length not announced", 600, byEtag, answer(206, "\"e\"", "", rest), AnswerUse::Append},
        {"the rest, same date", 600, byDate, answer(206, "", DATE, rest, 400), AnswerUse::Append},
        {"the whole body", 600, byEtag, answer(200, "\"e\"", "", std::nullopt, 1000), AnswerUse::StartOver},
        {"another 2xx", 600, byEtag, answer(203, "\"e\"", ""), AnswerUse::StartOver},
        {"not asked for a range", 0, byEtag, answer(200, "\"e\"", ""), AnswerUse::StartOver},
        {"a range not asked for", 0, byEtag, answer(206, "\"e\"", "", ByteRange{0, 999, 1000}), AnswerUse::Refuse},
        {"starts before the kept end", 600, byEtag, answer(206, "\"e\"", "", ByteRange{599, 999, 1000}),
         AnswerUse::Refuse},
        {"starts after the kept end", 600, byEtag, answer(206, "\"e\"", "", ByteRange{601, 999, 1000}),
         AnswerUse::Refuse},
        {"stops short of the end", 600, byEtag, answer(206, "\"e\"", "", ByteRange{600, 998, 1000}), AnswerUse::Refuse},
        {"announces another length", 600, byEtag, answer(206, "\"e\"", "", rest, 401), AnswerUse::Refuse},
        {"no Content-Range that reads", 600, byEtag, answer(206, "\"e\"", ""), AnswerUse::Refuse},
        {"another ETag", 600, byEtag, answer(206, "\"f\"", "", rest), AnswerUse::Refuse},
        {"no ETag", 600, byEtag, answer(206, "", DATE, rest), AnswerUse::Refuse},
        {"another date", 600, byDate, answer(206, "", "Wed, 16 Nov 1994 12:45:26 GMT", rest), AnswerUse::Refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(useOfAnswer(c.kept, c.record, c.response), c.use) << c.what;
}

} // namespace
