// HTTPS GET of one address: the body of a 2xx answer, into memory or streamed
// chunk by chunk to a sink, with the header text of the answer a download
// resumes by. Failures throw HttpError naming the step and why. Requests
// made one after the other to the same server go over the connection the
// last one left open, when the server keeps it open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// What a transfer needs from the program: its user agent, the PEM file of
// authorities to trust instead of the system's store (empty for the system's;
// only the libcurl transfer reads it), and its time limits. The limits'
// defaults are the ones every transfer had before they were options.
struct HttpOptions {
    std::string userAgent;
    std::string caFile;
    // libcurl: name resolution, connection and handshakes together.
    std::chrono::milliseconds connectTimeout{60000};
    // WinHTTP: name resolution, connection, sending the request, and each
    // wait for data, one by one.
    std::chrono::milliseconds stepTimeout{30000};
    // Both: a transfer that moves fewer than lowSpeedLimit bytes a second
    // over lowSpeedTime ends (libcurl's CURLOPT_LOW_SPEED_LIMIT and _TIME; a
    // wall-clock check in WinHTTP's read loop).
    std::uint32_t lowSpeedLimit = 1;
    std::chrono::seconds lowSpeedTime{30};
    // Both: the whole request, from its start to the body's last byte; zero
    // for no such limit.
    std::chrono::milliseconds totalTimeout{0};
};

// A failed transfer. what() names the step that failed, in the words the
// tests and callers know; cause() says why, as far as the system tells:
// its error code and text, the status the server answered, the bytes
// received against those announced.
class HttpError : public std::runtime_error {
public:
    HttpError(const std::string& step, std::string cause, int status = 0);
    const std::string& cause() const { return cause_; }
    // The status of an answer that was not 2xx; 0 for any other failure.
    int status() const { return status_; }

private:
    std::string cause_;
    int status_;
};

// The failure of an answer that is not 2xx: "Server answered HTTP <status>".
HttpError statusError(int status);

// The head of a 2xx answer, before its body: the status, and the headers a
// download resumes by as the server sent them (src/transfer/ reads them).
struct HttpResponse {
    int status = 200;
    std::uint64_t length = 0;  // Content-Length; 0 when not announced
    std::string etag;          // as sent, quotes included; empty when none
    std::string lastModified;  // as sent; empty when none
    std::string contentRange;  // as sent; empty when none
};

// Receives a response body as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once before the first chunk. Returns false to abort the transfer.
    virtual bool begin(const HttpResponse& response)
    {
        (void)response;
        return true;
    }
    // Returns false to abort the transfer.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// Request header lines beside those HTTP needs, such as "Range: bytes=100-".
using HttpHeaders = std::vector<std::string>;

// Streams the body to the sink. Throws HttpError when the address
// does not parse, the request fails, the status is not 2xx ("Server answered
// HTTP <code>"), the body ends short of its announced length or the sink
// aborts. Implemented once per platform.
void httpStream(const std::string& url, const HttpOptions& options, BodySink& sink, const HttpHeaders& headers = {});

// One request to one address, as the transfer layer sees it: GET with these
// header lines out; the answer's head and body chunks in, to the sink. Throws
// HttpError as httpStream does. A test can hand the transfer layer one that
// plays answers from memory.
using ByteStream = std::function<void(const HttpHeaders& headers, BodySink& sink)>;

// The platform's byte stream: httpStream to url with these options.
ByteStream httpByteStream(std::string url, HttpOptions options);

// The whole body as text, read up to maxLength bytes: a longer body ends the
// transfer there and throws like a sink that aborts. Throws like httpStream.
std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength);
