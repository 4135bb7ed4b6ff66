// HTTPS GET of one address: the body of a 2xx answer, into memory or streamed
// chunk by chunk to a sink. Failures throw HttpError naming the step and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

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
    HttpError(const std::string& step, std::string cause);
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

// Receives a response body as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once before the first chunk; 0 when the server announced no length.
    virtual void begin(std::uint64_t announcedLength) { (void)announcedLength; }
    // Returns false to abort the transfer.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// Streams the body to the sink. Throws HttpError when the address
// does not parse, the request fails, the status is not 2xx ("Server answered
// HTTP <code>"), the body ends short of its announced length or the sink
// aborts. Implemented once per platform.
void httpStream(const std::string& url, const HttpOptions& options, BodySink& sink);

// The whole body as text, read up to maxLength bytes: a longer body ends the
// transfer there and throws like a sink that aborts. Throws like httpStream.
std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength);
