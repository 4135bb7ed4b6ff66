/*
 * Drives httpStream and httpGet on Windows into address and connection failures, and checks how
 * the CA file named in the options is read. Each bad URL must end in an HttpError of the expected
 * step before the sink receives anything. The CA file tests share one test server, so each resets
 * it first and last, and sets the served body and certificate before its transfers.
 */
#include "platform/http.h"

#include "launcher/release/update_server.h"

#include "support/http_step.h"
#include "support/memory_server.h"
#include "support/test_support.h"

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
    // The long host and the 1101-character path must be refused while the address is parsed. The
    // last URL parses, so it gets as far as Send and fails there on port 1.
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
            ADD_FAILURE() << "no failure for " << failure.url;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.step(), failure.step) << failure.url;
        }
        // The sink counts heads as well as chunks, so a head handed over before the failure is
        // caught too.
        EXPECT_FALSE(sink.touched()) << failure.url;
    }
}

// A CA file is read up to 1 MiB: a longer one is not used at all.
TEST(HttpStreamOnWindows, ReadsACaFileOfUpTo1MiB)
{
    using namespace test_support;
    resetServer();
    serve("/launcher/latest.json", "published");
    setCertificate("private-server");
    const TempDir folder;
    const std::string authority = readFile(linuxFile(KELVRA_TEST_PKI_DIR "/private-ca.pem"));
    constexpr std::size_t MIB = 1 << 20;
    for (const auto& [size, used] : {std::pair{MIB, true}, std::pair{MIB + 1, false}}) {
        // The authority, then a line of text that is no certificate.
        const auto file = folder.path() / (std::to_string(size) + ".pem");
        // The filler makes the file exactly size bytes: with an authority of 2000 bytes, 1048576 -
        // 2000 - 1 = 1046575 signs and one line end. The authority must be shorter than size, or
        // the unsigned subtraction wraps.
        writeFile(file, authority + std::string(size - authority.size() - 1, '#') + "\n");
        HttpOptions options = updateServerOptions();
        options.caFile = file.u8string();
        try {
            const std::string body = httpGet(serverUrl("/launcher/latest.json"), options, 100);
            EXPECT_TRUE(used) << size;
            EXPECT_EQ(body, "published");
        } catch (const HttpError& error) {
            // The cause is checked beside the step, so that a transfer failing at Send for another
            // reason does not pass.
            EXPECT_FALSE(used) << size << ": " << error.cause();
            EXPECT_EQ(error.step(), HttpStep::Send);
            EXPECT_NE(error.cause().find("larger than 1 MiB"), std::string::npos) << error.cause();
        }
    }
    resetServer();
}

// The CA file is read once: what it held serves the transfers that follow.
TEST(HttpStreamOnWindows, ReadsTheCaFileOnce)
{
    using namespace test_support;
    resetServer();
    serve("/launcher/latest.json", "published");
    setCertificate("private-server");
    const TempDir folder;
    const auto file = folder.path() / "private-ca.pem";
    writeFile(file, readFile(linuxFile(KELVRA_TEST_PKI_DIR "/private-ca.pem")));
    HttpOptions options = updateServerOptions();
    options.caFile = file.u8string();
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.json"), options, 100), "published");
    // Path and options stay the same, so the second transfer can only succeed on the contents read
    // before.
    writeFile(file, "not a certificate\n");
    EXPECT_EQ(httpGet(serverUrl("/launcher/latest.json"), options, 100), "published");
    resetServer();
}

} // namespace
