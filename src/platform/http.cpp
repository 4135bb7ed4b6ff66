#include "platform/http.h"

#include <string>
#include <utility>

namespace {

std::string wordsOf(HttpStep step, int status)
{
    const std::string words = httpStepWords(step);
    return step == HttpStep::Status ? words + " " + std::to_string(status) : words;
}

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

ByteStream httpByteStream(std::string url, HttpOptions options)
{
    return [url = std::move(url), options = std::move(options)](const HttpHeaders& headers, BodySink& sink) {
        httpStream(url, options, sink, headers);
    };
}
