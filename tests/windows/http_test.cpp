#include "platform/http.h"

#include "launcher/update_server.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class UntouchedSink : public BodySink {
public:
    bool begin(const HttpResponse&) override { return touched = true; }
    bool write(const char*, std::size_t) override { return touched = true; }
    bool touched = false;
};

struct FailureCase {
    std::string url;
    std::string message;
};

TEST(HttpStreamOnWindows, FailsAtTheStepThatFails)
{
    const FailureCase cases[] = {
        {"not an address", "Failed to parse URL"},
        {"ftp://localhost/launcher/latest.jar", "Failed to parse URL"},
        {"https://" + std::string(300, 'a') + ".example/launcher/latest.jar", "Failed to parse URL"},
        {"https://localhost/" + std::string(1100, 'p'), "Failed to parse URL"},
        {"https://localhost:1/launcher/latest.json", "Failed to send HTTP request"},
    };
    for (const FailureCase& failure : cases) {
        UntouchedSink sink;
        try {
            httpStream(failure.url, updateServerOptions(), sink);
            ADD_FAILURE() << "no failure for " << failure.url;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), failure.message) << failure.url;
        }
        EXPECT_FALSE(sink.touched) << failure.url;
    }
}

} // namespace
