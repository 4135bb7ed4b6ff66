/*
 * Checks the HTTP client against a local test server: bodies, bounds, redirects, certificates,
 * error statuses, stalls and byte ranges. A test first tells the server what to serve and, through
 * a mode, how to misbehave, then fetches the address with httpGet for text or httpStream into a
 * sink. Results are seen from three sides: the text or the thrown error, what the sink recorded,
 * and the server's log of requests. The parser of Content-Range values is tested by itself,
 * without the server.
 */
#include "platform/http.h"

#include "launcher/update_server.h"

#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

using namespace test_support;

// More than any body here but the ones that test the bound.
constexpr std::size_t ANY_LENGTH = 1 << 20;

class Http : public ::testing::Test {
protected:
    // Several tests end with a mode or the untrusted certificate still set. They count on this
    // reset, done on both sides of each test, to give the next one a plain server.
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }
};

// Turns a failed GET into its message, and a successful one into a fixed text that tests can
// compare against. Only runtime_error and what derives from it is caught; any other exception
// fails the test.
std::string failureOf(const std::string& url)
{
    try {
        httpGet(url, updateServerOptions(), ANY_LENGTH);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

// Keeps the announced facts apart from the bytes that came, so a test can compare the two. A
// begins of 0 shows that a transfer failed before its body was passed on. Both calls return true,
// so this sink never stops a transfer.
class RecordingSink : public BodySink {
public:
    bool begin(const HttpResponse& response) override
    {
        ++begins;
        announced = response.length;
        answer = response;
        return true;
    }
    bool write(const char* data, std::size_t size) override
    {
        body.append(data, size);
        ++chunks;
        return true;
    }
    int begins = 0;
    int chunks = 0;
    std::uint64_t announced = 0;
    HttpResponse answer;
    std::string body;
};

TEST_F(Http, GetsTheBodyByteForByte)
{
    std::string body = makeZip(1000);
    // A NUL, a line break and a byte beyond ASCII show any handling as text. The length 4 is
    // needed, since without it the string would end at the NUL.
    body += std::string("\0\r\n\xff", 4);
    serve("/launcher/latest.jar", body);
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.jar"), updateServerOptions(), ANY_LENGTH), body);
}

TEST_F(Http, StreamsALargeBodyInChunksWithItsLength)
{
    const std::string body = makeZip(3 << 20);
    serve("/launcher/latest.jar", body);
    RecordingSink sink;
    httpStream(serverUrl("/launcher/latest.jar"), updateServerOptions(), sink);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.announced, body.size());
    EXPECT_GT(sink.chunks, 1);
    // Compared inside EXPECT_TRUE, a mismatch prints a single false and not megabytes of binary
    // data.
    EXPECT_TRUE(sink.body == body);
}

TEST_F(Http, SendsOnlyGetWithTheUserAgent)
{
    serve("/launcher/latest.json", "{}");
    httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), ANY_LENGTH);
    const auto log = requestLog();
    ASSERT_EQ(log.size(), 1u);
    // A log entry is the request line followed by the headers, each after a tab. Searching
    // backwards from position 0 matches only at the very start.
    EXPECT_EQ(log[0].rfind("GET /launcher/latest.json\t", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("\tUser-Agent: " + USER_AGENT), std::string::npos) << log[0];
    // None of these may be added by the HTTP library on its own; libcurl, for one, sends an Accept
    // header by default.
    for (const char* header : {"Accept:", "Cookie:", "Authorization:", "Referer:"})
        EXPECT_EQ(log[0].find(std::string("\t") + header), std::string::npos) << log[0];
}

TEST_F(Http, GetsTextUpToItsBoundAndNoMore)
{
    const std::string body(5000, 'x');
    serve("/launcher/latest.json", body);
    // The bound is inclusive: 5000 bytes pass a bound of 5000, and the same body fails at 4999.
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), body.size()), body);
    try {
        httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), body.size() - 1);
        ADD_FAILURE() << "a body past its bound was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Transfer aborted");
    }
}

TEST_F(Http, EmptyBodyIsEmptyText)
{
    serve("/launcher/latest.json", "ignored");
    setMode("/launcher/latest.json", "empty");
    RecordingSink sink;
    httpStream(serverUrl("/launcher/latest.json"), updateServerOptions(), sink);
    // begin is called even though no byte follows, so a sink can tell an empty body from a failed
    // transfer.
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.body, "");
}

TEST_F(Http, ErrorStatusesThrowWithTheStatus)
{
    serve("/launcher/latest.json", "{}");
    setMode("/launcher/latest.json", "404");
    EXPECT_EQ(failureOf(serverUrl("/launcher/latest.json")), "Server answered HTTP 404");
    setMode("/launcher/latest.json", "500");
    EXPECT_EQ(failureOf(serverUrl("/launcher/latest.json")), "Server answered HTTP 500");
    // This path was never served, so the 404 comes without a mode.
    EXPECT_EQ(failureOf(serverUrl("/nothing/here")), "Server answered HTTP 404");
}

TEST_F(Http, ErrorStatusesReachNoSink)
{
    serve("/launcher/latest.jar", makeZip());
    setMode("/launcher/latest.jar", "500");
    RecordingSink sink;
    EXPECT_THROW(httpStream(serverUrl("/launcher/latest.jar"), updateServerOptions(), sink), std::runtime_error);
    // An error status is thrown before begin, so a sink that opens its target there leaves it
    // untouched, and the error page never passes for a body.
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(sink.body, "");
}

// A chunked body whose connection drops before its last chunk is told apart
// on Linux only (tests/posix): Wine's WinHTTP ends such a body without an
// error, and the archive test of the jar catches it there.
TEST_F(Http, BodiesCutShortOfTheirLengthFail)
{
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "cut");
    EXPECT_NE(failureOf(serverUrl("/launcher/latest.jar")), "no failure");
}

TEST_F(Http, FollowsRedirectsToHttpsOnly)
{
    serve("/launcher/latest.json", "first");
    serve("/launcher/latest.json.moved", "moved");
    setMode("/launcher/latest.json", "redirect-https");
    // The two addresses serve different bodies, so getting "moved" proves that the redirect was
    // followed.
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), ANY_LENGTH), "moved");
    setMode("/launcher/latest.json", "redirect-http");
    EXPECT_NE(failureOf(serverUrl("/launcher/latest.json")), "no failure");
}

TEST_F(Http, RefusesACertificateNobodyTrusts)
{
    serve("/launcher/latest.json", "{}");
    setUntrusted(true);
    // The failure comes at the sending step, before any status could be received.
    EXPECT_EQ(failureOf(serverUrl("/launcher/latest.json")), "Failed to send HTTP request");
}

// The cause of a failure, as the run's log shows it.
std::string causeOf(const std::string& url)
{
    try {
        httpGet(url, updateServerOptions(), ANY_LENGTH);
    } catch (const HttpError& error) {
        return error.cause();
    }
    return "no failure";
}

TEST_F(Http, FailuresSayWhyBesideTheirStep)
{
    serve("/launcher/latest.json", "{}");
    setMode("/launcher/latest.json", "404");
    EXPECT_EQ(causeOf(serverUrl("/launcher/latest.json")), "HTTP status 404");
    setMode("/launcher/latest.json", "");

    // The system's error code and its words: they differ by platform.
    setUntrusted(true);
    const std::string untrusted = causeOf(serverUrl("/launcher/latest.json"));
    setUntrusted(false);
    // Port 1 stands for an address where nothing listens, so the connection itself fails, not the
    // certificate.
    const std::string refused = causeOf("https://localhost:1/launcher/latest.json");
    for (const std::string& cause : {untrusted, refused}) {
        EXPECT_NE(cause.find("error "), std::string::npos) << cause;
        EXPECT_NE(cause.find_first_of("0123456789"), std::string::npos) << cause;
    }
    // Both fail before an answer arrives, so the cause is what has to tell a bad certificate from
    // a refused connection.
    EXPECT_NE(untrusted, refused);
}

TEST_F(Http, BadAddressesFailWithTheirStep)
{
    EXPECT_EQ(failureOf("not an address"), "Failed to parse URL");
    EXPECT_NE(failureOf("https://localhost:1/launcher/latest.json"), "no failure");
}

// Half the body, then 90 s of silence: 30 s without a byte ends the transfer,
// long before the server would.
TEST_F(Http, AStalledTransferEndsAfterThirtySecondsWithoutAByte)
{
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "stall");
    // A steady clock, so that setting the system's time during the test cannot change the measured
    // wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(failureOf(serverUrl("/launcher/latest.jar")), "no failure");
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 25);
    // The window leaves room around 30 s but stays well under the server's 90 s, so a transfer
    // ended by the server cannot pass for one ended by the client.
    EXPECT_LT(waited, 60);
}

TEST(ContentRange, ReadsOnlyAWholeByteRangeWithinItsTotal)
{
    // The whole value must match: an extra space, another unit or a * in place of a number refuses
    // it. The last byte must lie below the total, so 0-9/10 holds and 0-10/10 does not. Numbers
    // may pass 32 bits, as 4294967296 does, but 99999999999999999999 is more than 64 bits can hold
    // and is refused.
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
        // An ASSERT, because the lines below read the expected value, which is there only if both
        // sides agree.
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

// Each answer's facts, and the rest of the body when a range is asked for
// with a validator that still holds (the ETag or the date); the whole body
// when it no longer does.
TEST_F(Http, AnswersARangeWithItsFactsAndTheRestOfTheBody)
{
    const std::string body = makeZip(300000);
    serve("/launcher/latest.jar", body);
    const std::string url = serverUrl("/launcher/latest.jar");
    RecordingSink whole;
    httpStream(url, updateServerOptions(), whole);
    EXPECT_EQ(whole.answer.status, 200);
    // The ETag keeps its quotes, since it is sent back unchanged in If-Range below.
    EXPECT_EQ(whole.answer.etag.front(), '"') << whole.answer.etag;
    EXPECT_NE(whole.answer.lastModified, "");
    EXPECT_FALSE(whole.answer.range);

    const struct {
        const char* what;
        std::string ifRange;
        bool rest;
    } cases[] = {
        {"the same ETag", whole.answer.etag, true},
        {"the same date", whole.answer.lastModified, true},
        {"another ETag", "\"other\"", false},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        const HttpHeaders headers{"Range: bytes=1000-", "If-Range: " + c.ifRange};
        httpStream(url, updateServerOptions(), sink, headers);
        // The status tells the two answers apart: 206 brings only the bytes from 1000 on, 200 the
        // whole body. A caller that appended to a partial file without looking would corrupt it on
        // a 200.
        EXPECT_EQ(sink.answer.status, c.rest ? 206 : 200) << c.what;
        EXPECT_TRUE(sink.body == (c.rest ? body.substr(1000) : body)) << c.what;
        // With a 206 the length counts the rest alone, here 1000 less than the whole; the full
        // size is in the range's total.
        EXPECT_EQ(sink.answer.length, sink.body.size()) << c.what;
        EXPECT_EQ(sink.answer.etag, whole.answer.etag) << c.what;
        ASSERT_EQ(sink.answer.range.has_value(), c.rest) << c.what;
        if (c.rest) {
            EXPECT_EQ(sink.answer.range->first, 1000u) << c.what;
            // The last position is inclusive, hence one less than the size.
            EXPECT_EQ(sink.answer.range->last, body.size() - 1) << c.what;
            EXPECT_EQ(sink.answer.range->total, body.size()) << c.what;
        }
        const std::string request = requestLog().back();
        for (const std::string& header : headers) EXPECT_NE(request.find("\t" + header), std::string::npos) << request;
    }
}

TEST_F(Http, ARangePastTheEndFailsWithItsStatus)
{
    serve("/launcher/latest.jar", makeZip(1000));
    RecordingSink sink;
    try {
        httpStream(serverUrl("/launcher/latest.jar"), updateServerOptions(), sink, {"Range: bytes=5000-"});
        ADD_FAILURE() << "no failure";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.status(), 416);
        EXPECT_STREQ(error.what(), "Server answered HTTP 416");
    }
    // A 416 is treated like other error statuses: the sink hears nothing.
    EXPECT_EQ(sink.begins, 0);
}

} // namespace
