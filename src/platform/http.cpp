#include "platform/http.h"

HttpError::HttpError(const std::string& step, std::string cause)
    : std::runtime_error(step), cause_(std::move(cause))
{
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
