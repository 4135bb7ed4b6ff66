/*
 * Checks which step an HttpError names on Windows when an address cannot be fetched, and the
 * wording for each step. Each bad address is streamed into a RecordingSink, which must stay
 * untouched. No server is needed, since the requests fail before any answer arrives.
 */
#include "platform/http.h"

#include "launcher/release/update_server.h"

#include "support/http_step.h"
#include "support/memory_server.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using test_support::RecordingSink;

struct FailureCase {
    std::string url;
    HttpStep step;
};

TEST(HttpStreamOnWindows, FailsAtTheStepThatFails)
{
    // The 300-letter host and the 1100-letter path are refused for their length alone. Port 1 is
    // expected to have no listener; WinHTTP opens the connection only when the request is sent, so
    // the refusal counts as Send, not Connect.
    const FailureCase cases[] = {
        {"not an address", HttpStep::ParseAddress},
        {"ftp://localhost/launcher/latest.jar", HttpStep::ParseAddress},
        {"https://" + std::string(300, 'a') + ".example/launcher/latest.jar", HttpStep::ParseAddress},
        {"https://localhost/" + std::string(1100, 'p'), HttpStep::ParseAddress},
        {"https://localhost:1/launcher/latest.json", HttpStep::Send},
    };
    for (const FailureCase& failure : cases) {
        RecordingSink sink;
        try {
            httpStream(failure.url, updateServerOptions(), sink);
            // Without this, a call that returned normally would pass unnoticed.
            ADD_FAILURE() << "no failure for " << failure.url;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.step(), failure.step) << failure.url;
        }
        EXPECT_FALSE(sink.touched()) << failure.url;
    }
}

// The words the run's log shows for each step on Windows, as they have
// always been: most name the WinHTTP call that failed.
TEST(HttpStreamOnWindows, NamesEachStepInWindowsWords)
{
    // The rows are listed by hand, so a new HttpStep is covered only once it gets one here.
    const std::pair<HttpStep, std::string> words[] = {
        {HttpStep::ParseAddress, "Failed to parse URL"},
        {HttpStep::Start, "Failed to initialize WinHTTP"},
        {HttpStep::Connect, "Failed to connect to server"},
        {HttpStep::CreateRequest, "Failed to create HTTP request"},
        {HttpStep::Send, "Failed to send HTTP request"},
        {HttpStep::Receive, "Failed to receive HTTP response"},
        {HttpStep::Status, "Server answered HTTP"},
        {HttpStep::Aborted, "Transfer aborted"},
        {HttpStep::QueryBody, "Error in WinHttpQueryDataAvailable"},
        {HttpStep::ReadBody, "Error in WinHttpReadData"},
        {HttpStep::CutShort, "Transfer ended before the announced length"},
    };
    for (const auto& [step, text] : words) EXPECT_EQ(httpStepWords(step), text) << text;
}

} // namespace
