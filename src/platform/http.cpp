#include "platform/http.h"

#include <utility>

HttpError::HttpError(const std::string& step, std::string cause, int status)
    : std::runtime_error(step), cause_(std::move(cause)), status_(status)
{
}

HttpError statusError(int status)
{
    return HttpError("Server answered HTTP " + std::to_string(status), "HTTP status " + std::to_string(status), status);
}

namespace {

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

} // namespace

std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength)
{
    TextSink sink(maxLength);
    httpStream(url, options, sink);
    return std::move(sink.text);
}

ByteStream httpByteStream(std::string url, HttpOptions options)
{
    return [url = std::move(url), options = std::move(options)](const HttpHeaders& headers, BodySink& sink) {
        httpStream(url, options, sink, headers);
    };
}
