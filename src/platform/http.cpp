/*
 * Gives failed transfers their wording and wraps the platform's httpStream in handier forms. An
 * error's text is built from its step, with the platform's own words taking precedence over the
 * shared table. The range functions turn a RangeRequest into header lines, while httpGet and
 * httpByteStream both end in httpStream, so its HttpError passes through them unchanged.
 */
#include "platform/http.h"

#include <string>
#include <utility>

namespace {

std::string wordsOf(HttpStep step, int status)
{
    const std::string words = httpStepWords(step);
    // Status alone carries the number: a 404 reads "Server answered HTTP 404".
    return step == HttpStep::Status ? words + " " + std::to_string(status) : words;
}

} // namespace

const char* httpStepWords(HttpStep step)
{
    if (const char* own = platformStepWords(step)) return own;
    switch (step) {
    case HttpStep::ParseAddress:
        return "Failed to parse URL";
    case HttpStep::Start:
        return "Failed to send HTTP request";
    case HttpStep::Connect:
        return "Failed to connect to server";
    case HttpStep::CreateRequest:
        return "Failed to create HTTP request";
    case HttpStep::Send:
        return "Failed to send HTTP request";
    case HttpStep::Receive:
        return "Failed to receive HTTP response";
    case HttpStep::Status:
        return "Server answered HTTP";
    case HttpStep::Aborted:
        return "Transfer aborted";
    case HttpStep::QueryBody:
        return "Error while reading the response body";
    case HttpStep::ReadBody:
        return "Error while reading the response body";
    case HttpStep::CutShort:
        return "Transfer ended before the announced length";
    }
    // Reached only by a value outside the enumerators, so the caller still gets a valid string.
    return "Transfer failed";
}

HttpError::HttpError(HttpStep step, std::string cause, int status)
    : std::runtime_error(wordsOf(step, status)), step_(step), cause_(std::move(cause)), status_(status)
{
}

HttpError statusError(int status)
{
    return HttpError(HttpStep::Status, "HTTP status " + std::to_string(status), status);
}

std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength)
{
    TextSink sink(maxLength);
    httpStream(url, options, sink);
    // The text is a member of a local, which a plain return would copy; the move hands over its
    // buffer.
    return std::move(sink.text);
}

std::string rangeValue(const RangeRequest& range)
{
    // A suffix wins over first and last: 500 gives "bytes=-500". Otherwise first 100 with last 199
    // gives "bytes=100-199", both ends included, and without last "bytes=100-".
    if (range.suffix) return "bytes=-" + std::to_string(*range.suffix);
    return "bytes=" + std::to_string(range.first) + "-" + (range.last ? std::to_string(*range.last) : "");
}

HttpHeaders requestHeaders(const HttpRequest& request)
{
    if (!request.range) return {};
    HttpHeaders lines{"Range: " + rangeValue(*request.range)};
    if (!request.range->ifRange.empty()) lines.push_back("If-Range: " + request.range->ifRange);
    return lines;
}

ByteStream httpByteStream(std::string url, HttpOptions options)
{
    // The closure owns its url and options, so it can outlive the caller's arguments and be called
    // repeatedly, one request each time.
    return [url = std::move(url), options = std::move(options)](const HttpRequest& request, BodySink& sink) {
        httpStream(url, options, sink, request);
    };
}
