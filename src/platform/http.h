// HTTPS GET of one address: the body of a 2xx answer, into memory or streamed
// chunk by chunk to a sink, with the facts of the answer a download resumes
// by. Failures throw HttpError naming the step and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What a transfer needs from the program: its user agent, and the PEM file
// of authorities to trust instead of the system's store (empty for the
// system's; only the libcurl transfer reads it).
struct HttpOptions {
    std::string userAgent;
    std::string caFile;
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

// The bytes of the whole a 206 answer carries: "bytes first-last/total".
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};

// A Content-Range value read strictly; nothing for "bytes */total", an
// unknown total, a range that ends before it starts or past the total.
std::optional<ByteRange> parseContentRange(const std::string& value);

// The facts of a 2xx answer that come before its body.
struct HttpResponse {
    int status = 200;
    std::uint64_t length = 0;            // Content-Length; 0 when not announced
    std::string etag;                    // as sent, quotes included; empty when none
    std::string lastModified;            // as sent; empty when none
    std::optional<ByteRange> range = {}; // a 206's Content-Range, when it reads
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

// The whole body as text, read up to maxLength bytes: a longer body ends the
// transfer there and throws like a sink that aborts. Throws like httpStream.
std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength);
