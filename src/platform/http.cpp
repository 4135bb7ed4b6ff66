#include "platform/http.h"

#include <string>
#include <utility>

namespace {

std::string wordsOf(HttpStep step, int status)
{
    const std::string words = httpStepWords(step);
    return step == HttpStep::Status ? words + " " + std::to_string(status) : words;
}

} // namespace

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
    return std::move(sink.text);
}

std::string rangeValue(const RangeRequest& range)
{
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
    return [url = std::move(url), options = std::move(options)](const HttpRequest& request, BodySink& sink) {
        httpStream(url, options, sink, request);
    };
}
