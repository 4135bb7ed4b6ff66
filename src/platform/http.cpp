#include "platform/http.h"

namespace {

class TextSink : public BodySink {
public:
    bool write(const char* data, std::size_t size) override
    {
        text.append(data, size);
        return true;
    }
    std::string text;
};

} // namespace

std::string httpGet(const std::string& url, const HttpOptions& options)
{
    TextSink sink;
    httpStream(url, options, sink);
    return std::move(sink.text);
}
