/*
 * Checks at which HttpStep a transfer stops, not merely that it fails. The failures follow the
 * course of a request: an address that cannot be parsed, a port that refuses the connection, and a
 * chunked body that ends early. Only the last needs the shared test server, so that test resets it
 * before and after itself.
 */
#include "platform/http.h"

#include "launcher/release/update_server.h"

#include "support/http_step.h"
#include "support/memory_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using test_support::RecordingSink;

// The step a transfer of url failed at, before any of its body; nothing
// when it did not fail.
std::optional<HttpStep> failedStreamStep(const std::string& url)
{
    RecordingSink sink;
    try {
        httpStream(url, updateServerOptions(), sink);
    } catch (const HttpError& error) {
        EXPECT_FALSE(sink.touched()) << url;
        return error.step();
    }
    return std::nullopt;
}

// A loopback TCP port that is taken but not listening, so connections are refused.
class RefusingPort {
public:
    RefusingPort() : socket_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in the zeroed address is 0, so the system picks a free one, and getsockname
        // then reads back which it was.
        bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    // The socket stays open until the test is over, so that no other program can take the port and
    // start answering on it.
    ~RefusingPort() { close(socket_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

TEST(CurlHttp, RefusesAddressesThatAreNotHttp)
{
    // The first two name other schemes, the third has no host, and the fourth leaves its IPv6
    // bracket open.
    for (const char* url : {"file:///etc/hostname", "ftp://localhost/launcher.jar", "https://", "http://[::1/"})
        EXPECT_EQ(failedStreamStep(url), HttpStep::ParseAddress) << url;
}

TEST(CurlHttp, ARefusedConnectionFailsToConnect)
{
    const RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    for (const char* scheme : {"http", "https"})
        EXPECT_EQ(
            failedStreamStep(std::string(scheme) + "://127.0.0.1:" + std::to_string(closed.port()) + "/latest.json"),
            HttpStep::Connect)
            << scheme;
}

TEST(CurlHttp, AChunkedBodyDroppedBeforeItsLastChunkFails)
{
    using namespace test_support;
    resetServer();
    serve("/launcher/latest.jar", makeZip(200000));
    setMode("/launcher/latest.jar", "drop");
    try {
        // A chunked body announces no total length, so only the missing final chunk tells that
        // bytes are lacking.
        httpGet(serverUrl("/launcher/latest.jar"), updateServerOptions(), 1 << 20);
        ADD_FAILURE() << "a dropped body was taken as complete";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.step(), HttpStep::ReadBody);
    }
    resetServer();
}

} // namespace
