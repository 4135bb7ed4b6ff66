#include "platform/http.h"

#include <cctype>
#include <limits>

HttpError::HttpError(const std::string& step, std::string cause, int status)
    : std::runtime_error(step), cause_(std::move(cause)), status_(status)
{
}

HttpError statusError(int status)
{
    return HttpError("Server answered HTTP " + std::to_string(status), "HTTP status " + std::to_string(status), status);
}

namespace {

// Reads the decimal number at `at` up to `end`, moving `at` past it; nothing
// for no digits or a number too large.
std::optional<std::uint64_t> readNumber(const std::string& text, std::size_t& at, char end)
{
    std::uint64_t value = 0;
    const std::size_t start = at;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (at == start || (end ? at >= text.size() || text[at] != end : at != text.size())) return std::nullopt;
    ++at;
    return value;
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

std::optional<ByteRange> parseContentRange(const std::string& value)
{
    const std::string unit = "bytes ";
    if (value.compare(0, unit.size(), unit) != 0) return std::nullopt;
    std::size_t at = unit.size();
    const auto first = readNumber(value, at, '-');
    const auto last = first ? readNumber(value, at, '/') : std::nullopt;
    const auto total = last ? readNumber(value, at, '\0') : std::nullopt;
    if (!total || *last < *first || *last >= *total) return std::nullopt;
    return ByteRange{*first, *last, *total};
}

std::string httpGet(const std::string& url, const HttpOptions& options, std::size_t maxLength)
{
    TextSink sink(maxLength);
    httpStream(url, options, sink);
    return std::move(sink.text);
}
