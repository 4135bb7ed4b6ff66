#include "platform/http.h"

#include "launcher/release/update_server.h"

#include "settings/settings.h"
#include "support/http_step.h"
#include "support/memory_server.h"
#include "support/range_cases.h"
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
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }
};

// The step a GET of url failed at; nothing when it did not fail.
std::optional<HttpStep> failedStep(const std::string& url)
{
    try {
        httpGet(url, updateServerOptions(), ANY_LENGTH);
    } catch (const HttpError& error) {
        return error.step();
    }
    return std::nullopt;
}

TEST_F(Http, GetsTheBodyByteForByte)
{
    std::string body = makeZip(1000);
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
    EXPECT_EQ(sink.answer.length, body.size());
    EXPECT_GT(sink.chunks, 1);
    EXPECT_TRUE(sink.body == body);
}

TEST_F(Http, SendsOnlyGetWithTheUserAgent)
{
    serve("/launcher/latest.json", "{}");
    httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), ANY_LENGTH);
    const auto log = requestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("GET /launcher/latest.json\t", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("\tUser-Agent: " + USER_AGENT), std::string::npos) << log[0];
    for (const char* header : {"Accept:", "Cookie:", "Authorization:", "Referer:"})
        EXPECT_EQ(log[0].find(std::string("\t") + header), std::string::npos) << log[0];
}

TEST_F(Http, GetsTextUpToItsBoundAndNoMore)
{
    const std::string body(5000, 'x');
    serve("/launcher/latest.json", body);
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), body.size()), body);
    try {
        httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), body.size() - 1);
        ADD_FAILURE() << "a body past its bound was read";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.step(), HttpStep::Aborted);
    }
}

TEST_F(Http, EmptyBodyIsEmptyText)
{
    serve("/launcher/latest.json", "ignored");
    setMode("/launcher/latest.json", "empty");
    RecordingSink sink;
    httpStream(serverUrl("/launcher/latest.json"), updateServerOptions(), sink);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.body, "");
}

TEST_F(Http, ErrorStatusesThrowWithTheStatus)
{
    serve("/launcher/latest.json", "{}");
    const struct {
        const char* path;
        const char* mode;
        int status;
    } cases[] = {
        {"/launcher/latest.json", "404", 404},
        {"/launcher/latest.json", "500", 500},
        {"/nothing/here", "", 404},
    };
    for (const auto& c : cases) {
        setMode("/launcher/latest.json", c.mode);
        try {
            httpGet(serverUrl(c.path), updateServerOptions(), ANY_LENGTH);
            ADD_FAILURE() << "no failure for " << c.path << " " << c.mode;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.step(), HttpStep::Status) << c.status;
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.what(), "Server answered HTTP " + std::to_string(c.status));
        }
    }
}

TEST_F(Http, ErrorStatusesReachNoSink)
{
    serve("/launcher/latest.jar", makeZip());
    setMode("/launcher/latest.jar", "500");
    RecordingSink sink;
    EXPECT_THROW(httpStream(serverUrl("/launcher/latest.jar"), updateServerOptions(), sink), std::runtime_error);
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(sink.body, "");
}

// A chunked body whose connection drops before its last chunk is told apart
// on Linux only (tests/server/linux): Wine's WinHTTP ends such a body without an
// error, and the archive test of the jar catches it there.
TEST_F(Http, BodiesCutShortOfTheirLengthFail)
{
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "cut");
    EXPECT_TRUE(failedStep(serverUrl("/launcher/latest.jar")));
}

TEST_F(Http, FollowsRedirectsToHttpsOnly)
{
    serve("/launcher/latest.json", "first");
    serve("/launcher/latest.json.moved", "moved");
    setMode("/launcher/latest.json", "redirect-https");
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.json"), updateServerOptions(), ANY_LENGTH), "moved");
    setMode("/launcher/latest.json", "redirect-http");
    EXPECT_TRUE(failedStep(serverUrl("/launcher/latest.json")));
}

TEST_F(Http, RefusesACertificateNobodyTrusts)
{
    serve("/launcher/latest.json", "{}");
    setUntrusted(true);
    EXPECT_EQ(failedStep(serverUrl("/launcher/latest.json")), HttpStep::Send);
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
    const std::string refused = causeOf("https://localhost:1/launcher/latest.json");
    for (const std::string& cause : {untrusted, refused}) {
        EXPECT_NE(cause.find("error "), std::string::npos) << cause;
        EXPECT_NE(cause.find_first_of("0123456789"), std::string::npos) << cause;
    }
    EXPECT_NE(untrusted, refused);
}

TEST_F(Http, BadAddressesFailWithTheirStep)
{
    EXPECT_EQ(failedStep("not an address"), HttpStep::ParseAddress);
    EXPECT_TRUE(failedStep("https://localhost:1/launcher/latest.json"));
}

// The words the run's log shows for each step, as they have always been on
// each platform: libcurl fails to make a request only as sending fails, and
// tells a body cut short apart from no other failure while reading it; most
// of Windows's words name the WinHTTP call that failed.
TEST(HttpError, NamesEachStepInThePlatformsWords)
{
    const struct {
        HttpStep step;
        const char* onLinux;
        const char* onWindows;
    } words[] = {
        {HttpStep::ParseAddress, "Failed to parse URL", "Failed to parse URL"},
        {HttpStep::Start, "Failed to send HTTP request", "Failed to initialize WinHTTP"},
        {HttpStep::Connect, "Failed to connect to server", "Failed to connect to server"},
        {HttpStep::CreateRequest, "Failed to send HTTP request", "Failed to create HTTP request"},
        {HttpStep::Send, "Failed to send HTTP request", "Failed to send HTTP request"},
        {HttpStep::Receive, "Failed to receive HTTP response", "Failed to receive HTTP response"},
        {HttpStep::Status, "Server answered HTTP", "Server answered HTTP"},
        {HttpStep::Aborted, "Transfer aborted", "Transfer aborted"},
        {HttpStep::QueryBody, "Error while reading the response body", "Error in WinHttpQueryDataAvailable"},
        {HttpStep::ReadBody, "Error while reading the response body", "Error in WinHttpReadData"},
        {HttpStep::CutShort, "Error while reading the response body", "Transfer ended before the announced length"},
    };
    for (const auto& row : words) {
#ifdef _WIN32
        const std::string expected = row.onWindows;
#else
        const std::string expected = row.onLinux;
#endif
        EXPECT_EQ(httpStepWords(row.step), expected) << expected;
    }
}

// what() is the step in the platform's words, the status after the words of
// Status.
TEST(HttpError, ShowsItsStepInThePlatformsWords)
{
    for (const HttpStep step : {HttpStep::ParseAddress, HttpStep::Send, HttpStep::Aborted, HttpStep::ReadBody}) {
        const HttpError error(step, "why");
        EXPECT_EQ(error.step(), step);
        EXPECT_STREQ(error.what(), httpStepWords(step));
        EXPECT_EQ(error.cause(), "why");
        EXPECT_EQ(error.status(), 0);
    }
    const HttpError status = statusError(503);
    EXPECT_EQ(status.step(), HttpStep::Status);
    EXPECT_STREQ(status.what(), "Server answered HTTP 503");
    EXPECT_EQ(status.cause(), "HTTP status 503");
    EXPECT_EQ(status.status(), 503);
}

// The time limits are options; the defaults are those every transfer had
// before (libcurl: 60 s to connect, ended under a byte a second for 30 s;
// WinHTTP: 30 s a step). The update server's manifest must come whole within
// 60 s; a jar or program file ends under 1 KiB/s for 60 s; a first start's
// report gets the report's wait (5 s) for everything.
TEST(HttpOptions, TimeLimitsDefaultToTheOldOnesAndTheUpdateServersOwn)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const HttpOptions defaults;
    const struct {
        const char* what;
        const HttpOptions& options;
        milliseconds connect;
        milliseconds step;
        std::uint32_t lowSpeed;
        seconds lowSpeedTime;
        milliseconds total;
    } cases[] = {
        {"defaults", defaults, seconds(60), seconds(30), 1, seconds(30), milliseconds(0)},
        {"the manifest's", updateServerOptions(), seconds(60), seconds(30), 1, seconds(30), seconds(60)},
        {"a download's", downloadOptions(), seconds(60), seconds(30), 1024, seconds(60), milliseconds(0)},
        {"a report's", reportOptions(), seconds(5), seconds(5), 1, seconds(30), seconds(5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.options.connectTimeout, c.connect) << c.what;
        EXPECT_EQ(c.options.stepTimeout, c.step) << c.what;
        EXPECT_EQ(c.options.lowSpeedLimit, c.lowSpeed) << c.what;
        EXPECT_EQ(c.options.lowSpeedTime, c.lowSpeedTime) << c.what;
        EXPECT_EQ(c.options.totalTimeout, c.total) << c.what;
    }
    for (const HttpOptions* options : {&updateServerOptions(), &downloadOptions(), &reportOptions()}) {
        EXPECT_EQ(options->userAgent, USER_AGENT);
        EXPECT_EQ(options->caFile, CA_FILE);
    }
}

// Whether a transfer of the jar (or of urlPath) with these options ended at
// a time limit: its cause is the system's time-out (libcurl's error 28,
// WinHTTP's 12002; Wine's WinHTTP reports a wait for data that timed out as
// the socket's 10060), not the server's close at the end of its stall or
// trickle.
::testing::AssertionResult endsAtATimeLimit(const HttpOptions& options,
                                            const std::string& urlPath = "/launcher/latest.jar")
{
    try {
        httpGet(serverUrl(urlPath), options, ANY_LENGTH);
    } catch (const HttpError& error) {
        const std::string cause = error.cause();
        if (cause.find("curl error 28:") != std::string::npos || cause.find("error 12002") != std::string::npos
            || cause.find("error 10060") != std::string::npos)
            return ::testing::AssertionSuccess() << cause;
        return ::testing::AssertionFailure() << error.what() << ": " << cause;
    }
    return ::testing::AssertionFailure() << "no failure";
}

// Options as short as a test can wait for.
HttpOptions shortLimits()
{
    HttpOptions options = updateServerOptions();
    options.totalTimeout = std::chrono::milliseconds(0);
    options.stepTimeout = std::chrono::seconds(2);
    options.lowSpeedTime = std::chrono::seconds(2);
    return options;
}

// Half the body, then 90 s of silence: the time without a byte (2 s here)
// ends the transfer, long before the server would.
TEST_F(Http, AStalledTransferEndsAfterItsTimeWithoutAByte)
{
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "stall");
    EXPECT_TRUE(endsAtATimeLimit(shortLimits()));
}

// No answer at all for 90 s: the time without a byte ends the wait for the
// answer's head too, while the server still holds it.
TEST_F(Http, AnAnswerWhoseHeadNeverComesEndsAfterItsTimeWithoutAByte)
{
    setMode("/launcher/latest.jar", "hang");
    EXPECT_TRUE(endsAtATimeLimit(shortLimits()));
    EXPECT_FALSE(hangEnded("/launcher/latest.jar"));
}

// 80 bytes a second for 20 s, then the server closes: above a byte a second,
// so only the lowest rate over a window (1 KiB/s for 2 s here) or the whole
// time (2 s) ends it before the server does.
TEST_F(Http, ATrickleEndsUnderTheLowestRate)
{
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "trickle");
    HttpOptions options = shortLimits();
    options.lowSpeedLimit = 1024;
    EXPECT_TRUE(endsAtATimeLimit(options));
}

TEST_F(Http, ATrickleEndsAtTheWholeTime)
{
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "trickle");
    HttpOptions options = shortLimits();
    options.stepTimeout = std::chrono::seconds(30);
    options.lowSpeedTime = std::chrono::seconds(30);
    options.totalTimeout = std::chrono::seconds(2);
    EXPECT_TRUE(endsAtATimeLimit(options));
}

// A chain of five redirects, each answered after 0.3 s: the whole time
// (0.8 s here) holds for every hop together. Each hop gets only what is left
// of it, and none is asked for once it is gone: the fourth would start after
// 0.9 s. Without a whole time (as for a jar's download) the chain is
// followed to its end.
TEST_F(Http, TheWholeTimeHoldsForEveryRedirectTogether)
{
    std::string last = "/hop";
    for (int hop = 0; hop < 5; ++hop) {
        setMode(last, "redirect-slow");
        last += ".moved";
    }
    serve(last, "the end");
    HttpOptions options = shortLimits();
    options.totalTimeout = std::chrono::milliseconds(800);
    EXPECT_TRUE(endsAtATimeLimit(options, "/hop"));
    EXPECT_LE(requestLog().size(), 3u);
    EXPECT_EQ(httpGet(serverUrl("/hop"), shortLimits(), ANY_LENGTH), "the end");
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
    EXPECT_EQ(whole.answer.etag.front(), '"') << whole.answer.etag;
    EXPECT_NE(whole.answer.lastModified, "");
    EXPECT_EQ(whole.answer.contentRange, "");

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
        RangeRequest rest;
        rest.first = 1000;
        rest.ifRange = c.ifRange;
        httpStream(url, updateServerOptions(), sink, HttpRequest{rest});
        EXPECT_EQ(sink.answer.status, c.rest ? 206 : 200) << c.what;
        EXPECT_TRUE(sink.body == (c.rest ? body.substr(1000) : body)) << c.what;
        EXPECT_EQ(sink.answer.length, sink.body.size()) << c.what;
        EXPECT_EQ(sink.answer.etag, whole.answer.etag) << c.what;
        // The header as sent: src/transfer/ reads it.
        EXPECT_EQ(sink.answer.contentRange,
                  c.rest ? "bytes 1000-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) : "")
            << c.what;
        const std::string request = requestLog().back();
        for (const std::string& header : std::vector<std::string>{"Range: bytes=1000-", "If-Range: " + c.ifRange})
            EXPECT_NE(request.find("\t" + header), std::string::npos) << request;
    }
}

// The test server keeps the range rules of the server in memory that the
// transfer rules are tested against: the same table of cases, through the
// platform's client.
TEST_F(Http, TheTestServerKeepsItsRangeRules)
{
    serve("/launcher/latest.jar", rangeCaseFile());
    expectRangeCases(httpByteStream(serverUrl("/launcher/latest.jar"), updateServerOptions()));
}

// A mode is a script of steps, one line per range of requests (counted
// from the last reset) and the usual answer for the others; one that does
// not parse is answered with 500.
TEST_F(Http, TheTestServerPlaysAScriptPerRequest)
{
    const std::string body = makeZip(1000);
    serve("/launcher/latest.jar", body);
    setMode("/launcher/latest.jar", "1: page 404\n2-3: head; body 10%\n5-: no-range; head; body 50; body");
    const RangeRequest rest{600};
    const struct {
        std::optional<RangeRequest> range;
        int status; // 0: cut short
        std::size_t received;
    } answers[] = {
        {std::nullopt, 404, 0},
        {std::nullopt, 0, body.size() / 10},
        {rest, 0, (body.size() - 600) / 10},
        {rest, 206, body.size() - 600},
        {rest, 200, body.size()},
        {std::nullopt, 200, body.size()},
    };
    for (const auto& expected : answers) {
        RecordingSink sink;
        int status = 0;
        try {
            httpStream(serverUrl("/launcher/latest.jar"), updateServerOptions(), sink, HttpRequest{expected.range});
            status = sink.answer.status;
        } catch (const HttpError& error) {
            status = error.status();
        }
        EXPECT_EQ(status, expected.status) << requestLog().size();
        EXPECT_EQ(sink.body.size(), expected.received) << requestLog().size();
    }
    setMode("/launcher/latest.jar", "head; body ten");
    EXPECT_EQ(failedStep(serverUrl("/launcher/latest.jar")), HttpStep::Status);
}

// A request turns into header lines only here, at the platform's edge.
TEST(HttpRequest, IsSentAsARangeLineAndItsValidator)
{
    const auto range = [](std::uint64_t first, std::optional<std::uint64_t> last, std::optional<std::uint64_t> suffix,
                          std::string ifRange) {
        return HttpRequest{RangeRequest{first, last, suffix, ifRange}};
    };
    const struct {
        const char* what;
        HttpRequest request;
        HttpHeaders lines;
    } cases[] = {
        {"the whole body", HttpRequest{}, {}},
        {"the rest of a kept part",
         range(600, std::nullopt, std::nullopt, "\"v1\""),
         {"Range: bytes=600-", "If-Range: \"v1\""}},
        {"the rest, held to a date",
         range(600, std::nullopt, std::nullopt, "Tue, 15 Nov 1994 12:45:26 GMT"),
         {"Range: bytes=600-", "If-Range: Tue, 15 Nov 1994 12:45:26 GMT"}},
        {"a closed range", range(100, 199, std::nullopt, "\"v1\""), {"Range: bytes=100-199", "If-Range: \"v1\""}},
        {"a closed range, no validator", range(100, 199, std::nullopt, ""), {"Range: bytes=100-199"}},
        {"the last bytes", range(0, std::nullopt, 65536, ""), {"Range: bytes=-65536"}},
        {"the first byte", range(0, 0, std::nullopt, ""), {"Range: bytes=0-0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(requestHeaders(c.request), c.lines) << c.what;
}

TEST_F(Http, ARangePastTheEndFailsWithItsStatus)
{
    serve("/launcher/latest.jar", makeZip(1000));
    RecordingSink sink;
    try {
        httpStream(serverUrl("/launcher/latest.jar"), updateServerOptions(), sink, HttpRequest{RangeRequest{5000}});
        ADD_FAILURE() << "no failure";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.step(), HttpStep::Status);
        EXPECT_EQ(error.status(), 416);
        EXPECT_STREQ(error.what(), "Server answered HTTP 416");
    }
    EXPECT_EQ(sink.begins, 0);
}

} // namespace
