/*
 * Checks that a stream made from two addresses moves on to the second only when the first answers
 * 404, and then stays there for later requests. The fake addresses write their names into one
 * shared log, so the log shows who was asked and in what order. Two requests go through the same
 * stream in each case, because only a second request can show that the choice lasts.
 */
#include "transfer/first_found.h"

#include "transfer/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A body sink that keeps what it was handed.
class Kept : public BodySink {
public:
    bool write(const char* data, std::size_t size) override
    {
        text.append(data, size);
        return true;
    }
    std::string text;
};

// An address that answers with the status (2xx: its name as the body), and
// notes each request in asked.
ByteStream address(const std::string& name, int status, std::vector<std::string>& asked)
{
    // asked is held by reference, so the vector must outlive the stream; name and status are
    // copied. The note comes before the throw, so failed requests are logged too.
    return [name, status, &asked](const HttpRequest&, BodySink& sink) {
        asked.push_back(name);
        if (status != 200) throw statusError(status);
        sink.begin({});
        sink.write(name.data(), name.size());
    };
}

TEST(FirstFoundStream, TakesTheBodyFromTheFirstAddressThatDoesNotAnswer404)
{
    const struct {
        const char* what;
        int first;
        int second;
        std::string body;               // of each request, "" when it failed
        int status;                     // of the failure
        std::vector<std::string> asked; // over two requests
    } cases[] = {
        {"there at its first address", 200, 200, "versioned", 0, {"versioned", "versioned"}},
        {"missing there (404): the next, for every request after",
         STATUS_NOT_FOUND,
         200,
         "latest",
         0,
         {"versioned", "latest", "latest"}},
        {"a server error there is the stream's", 500, 200, "", 500, {"versioned", "versioned"}},
        {"gone (410) is no 404", 410, 200, "", 410, {"versioned", "versioned"}},
        {"missing at both",
         STATUS_NOT_FOUND,
         STATUS_NOT_FOUND,
         "",
         STATUS_NOT_FOUND,
         {"versioned", "latest", "latest"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const ByteStream stream =
            firstFoundStream({address("versioned", c.first, asked), address("latest", c.second, asked)});
        // With 404 at the first address, request 0 logs versioned and latest, request 1 latest
        // alone: three entries.
        for (int request = 0; request < 2; ++request) {
            Kept sink;
            try {
                stream({}, sink);
                // A success writes a non-empty name, so a case with an empty body can pass only
                // through the catch.
                EXPECT_EQ(sink.text, c.body) << c.what;
            } catch (const HttpError& error) {
                EXPECT_EQ(c.body, "") << c.what;
                EXPECT_EQ(error.status(), c.status) << c.what;
            }
        }
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

} // namespace
