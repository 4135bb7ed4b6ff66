// HTTPS GET of one address, of the whole body or of one range of it: the
// body of a 2xx answer, into memory or streamed chunk by chunk to a sink,
// with the header text of the answer a download resumes by. Failures throw
// HttpError naming the step and why. Requests made one after the other to
// the same server go over the connection the last one left open, when the
// server keeps it open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What a transfer needs from the program: its user agent, the PEM file of
// authorities to trust instead of the system's store (empty for the system's;
// with one, every server a redirect leads to is checked against it too),
// and its time limits. The limits'
// defaults are the ones every transfer had before they were options.
struct HttpOptions {
    std::string userAgent;
    std::string caFile;
    // libcurl: name resolution, connection and handshakes together.
    std::chrono::milliseconds connectTimeout{60000};
    // WinHTTP: name resolution, connection, sending the request, and each
    // wait for data, one by one, each within what is left of totalTimeout.
    std::chrono::milliseconds stepTimeout{30000};
    // Both: a transfer that moves fewer than lowSpeedLimit bytes a second
    // over lowSpeedTime ends (libcurl's CURLOPT_LOW_SPEED_LIMIT and _TIME; a
    // wall-clock check in WinHTTP's read loop).
    std::uint32_t lowSpeedLimit = 1;
    std::chrono::seconds lowSpeedTime{30};
    // Both: the whole request, from its start to the body's last byte,
    // every redirect included; zero for no such limit.
    std::chrono::milliseconds totalTimeout{0};
};

// The steps of a transfer that can fail, the same on both platforms: code
// that needs to know which one failed compares these, never their words.
enum class HttpStep {
    ParseAddress,  // the address does not parse, or is not http or https
    Start,         // the platform's HTTP library could not be started
    Connect,       // the server, or its proxy, could not be reached
    CreateRequest, // the request could not be made
    Send,          // the request, or its TLS handshake, failed
    Receive,       // no answer that could be used came
    Status,        // the answer's status was not 2xx
    Aborted,       // a sink refused the answer or its body
    QueryBody,     // waiting for more of the body failed
    ReadBody,      // reading the body failed, or it came too slowly
    CutShort,      // the body ended before its announced length
};

// The platform's words for a step, as the run's log shows them: one table
// for both platforms, but for the steps whose words a platform's library
// gives its own way (platformStepWords). Status is followed by the status
// itself.
const char* httpStepWords(HttpStep step);

// A platform's own words for a step, where they differ from the shared
// ones; nullptr where they do not. Implemented once per platform.
const char* platformStepWords(HttpStep step);

// A failed transfer: the step that failed, and why. what() is the step in
// the platform's words (httpStepWords; "Server answered HTTP <status>" for
// Status); cause() says why, as far as the system tells: its error code and
// text, the status the server answered, the bytes received against those
// announced.
class HttpError : public std::runtime_error {
public:
    HttpError(HttpStep step, std::string cause, int status = 0);
    HttpStep step() const { return step_; }
    const std::string& cause() const { return cause_; }
    // The status of an answer that was not 2xx; 0 for any other failure.
    int status() const { return status_; }

private:
    HttpStep step_;
    std::string cause_;
    int status_;
};

// The failure of an answer that is not 2xx, at the Status step.
HttpError statusError(int status);

// The head of a 2xx answer, before its body: the status, and the headers a
// download resumes by as the server sent them (src/transfer/ reads them).
struct HttpResponse {
    int status = 200;
    std::uint64_t length = 0; // Content-Length; 0 when not announced
    std::string etag;         // as sent, quotes included; empty when none
    std::string lastModified; // as sent; empty when none
    std::string contentRange; // as sent; empty when none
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

// Keeps a body as text, up to maxLength bytes: one byte more aborts the transfer.
class TextSink : public BodySink {
public:
    explicit TextSink(std::size_t maxLength) : maxLength_(maxLength) {}

    bool write(const char* data, std::size_t size) override
    {
        if (size > maxLength_ - text.size()) return false;
        text.append(data, size);
        return true;
    }
    std::string text;

private:
    std::size_t maxLength_;
};

// One range of the body that a request asks for, and the validator it holds
// for: the bytes from first on, up to last when it is given, else to the
// body's end; or, when suffix is given, the body's last suffix bytes (first
// and last are then not sent).
struct RangeRequest {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last = std::nullopt;
    std::optional<std::uint64_t> suffix = std::nullopt;
    // The ETag (quotes included) or the Last-Modified date the range holds
    // for: a server that no longer has that body sends it whole. Empty for
    // none.
    std::string ifRange = {};
};

// What a GET asks for beside its address: the whole body, or one range of it.
struct HttpRequest {
    std::optional<RangeRequest> range = std::nullopt;
};

// The value of the Range header line of a range: "bytes=<first>-<last>",
// "bytes=<first>-" or "bytes=-<suffix>".
std::string rangeValue(const RangeRequest& range);

// The header lines a request adds to those HTTP needs, as the platform's
// httpStream sends them: Range, and If-Range when the range names a
// validator.
using HttpHeaders = std::vector<std::string>;
HttpHeaders requestHeaders(const HttpRequest& request);

// Streams the body to the sink. Throws HttpError when the address
// does not parse, the request fails, the status is not 2xx (HttpStep::Status),
// the body ends short of its announced length or the sink aborts.
// Implemented once per platform.
void httpStream(const std::string& url, const HttpOptions& options, BodySink& sink, const HttpRequest& request = {});

// One request to one address, as the transfer layer sees it: GET of the
// whole body or of a range out; the answer's head and body chunks in, to the
// sink. Throws HttpError as httpStream does. A test can hand the transfer
// layer one that plays answers from memory.
using ByteStream = std::function<void(const HttpRequest& request, BodySink& sink)>;

// The platform's byte stream: httpStream to url with these options.
ByteStream httpByteStream(std::string url, HttpOptions options);

// The whole body as text, read up to maxLength bytes: a longer body ends the
// transfer there and throws like a sink that aborts. Throws like httpStream.
std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength);
