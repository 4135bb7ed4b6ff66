// One file served from memory through a byte stream, as the test server
// serves it, for the tests of the transfer rules: no sockets, every answer
// shaped by the test.
#pragma once

#include "platform/http.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Answers the whole file with 200, its ETag and date; a single range (from N
// on, A-B, or the last N bytes) with 206 and those bytes, 416 when it starts
// past the end or ends before its start, unless ranges are not honoured or
// If-Range names another ETag or date (support/range_cases.txt holds the
// cases). alter changes an answer before it is played, by the number of the
// request (0 for the first). The answer is handed over as a platform does: a
// status that is not 2xx throws before any body; the head goes to the sink
// before the body, or with the first byte of it as libcurl does (headFirst
// false: a body cut before its first byte then reaches no sink); the body
// comes in chunks, and a cut throws as a dropped connection does.
class MemoryServer {
public:
    struct Answer {
        HttpResponse head;
        std::string body;                 // the bytes the answer announces
        std::optional<std::size_t> cutAt; // the connection drops after this many of them
    };

    explicit MemoryServer(std::string file, std::string etag = "\"v1\"", std::string lastModified = "")
        : file(std::move(file)), etag(std::move(etag)), lastModified(std::move(lastModified))
    {
    }

    ByteStream stream()
    {
        return [this](const HttpRequest& request, BodySink& sink) { play(request, sink); };
    }

    // The Range asked by each request, as it is sent; "" where none was.
    std::vector<std::string> rangesAsked() const
    {
        std::vector<std::string> ranges;
        for (const HttpRequest& request : requests) ranges.push_back(request.range ? rangeValue(*request.range) : "");
        return ranges;
    }

    std::string file;
    std::string etag;
    std::string lastModified;
    bool rangesHonoured = true;
    bool headFirst = true;
    std::size_t chunk = 4096;
    std::function<void(std::size_t request, Answer& answer)> alter;
    std::vector<HttpRequest> requests;
    std::uint64_t sent = 0; // bytes of bodies handed to sinks

private:
    Answer answerTo(const HttpRequest& request) const
    {
        Answer answer{{200, file.size(), etag, lastModified, ""}, file, std::nullopt};
        const std::optional<RangeRequest>& range = request.range;
        if (!range || !rangesHonoured) return answer;
        if (!range->ifRange.empty() && range->ifRange != etag && range->ifRange != lastModified) return answer;
        const std::uint64_t size = file.size();
        const std::uint64_t first = range->suffix ? size - std::min<std::uint64_t>(*range->suffix, size) : range->first;
        const bool closed = range->last && !range->suffix;
        if (first >= size || (closed && *range->last < first))
            return Answer{{416, 0, etag, lastModified, "bytes */" + std::to_string(size)}, "", std::nullopt};
        const std::uint64_t last = closed ? std::min(*range->last, size - 1) : size - 1;
        answer.head = {206, last + 1 - first, etag, lastModified,
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)};
        answer.body = file.substr(first, last + 1 - first);
        return answer;
    }

    void play(const HttpRequest& request, BodySink& sink)
    {
        requests.push_back(request);
        Answer answer = answerTo(request);
        if (alter) alter(requests.size() - 1, answer);
        if (answer.head.status < 200 || answer.head.status > 299) throw statusError(answer.head.status);
        bool begun = false;
        const auto begin = [&] {
            if (!begun && !sink.begin(answer.head))
                throw HttpError(HttpStep::Aborted, "the answer was refused before its body");
            begun = true;
        };
        if (headFirst) begin();
        const std::size_t end = std::min(answer.cutAt.value_or(answer.body.size()), answer.body.size());
        for (std::size_t at = 0; at < end; at += chunk) {
            begin();
            const std::size_t piece = std::min(chunk, end - at);
            sent += piece;
            if (!sink.write(answer.body.data() + at, piece)) throw HttpError(HttpStep::Aborted, "the body was refused");
        }
        if (end < answer.body.size())
            throw HttpError(HttpStep::ReadBody, "transfer closed with " + std::to_string(answer.body.size() - end)
                                                    + " bytes remaining to read");
        begin();
    }
};

// A sink that keeps what reached it: the heads, the chunks, the body.
class RecordingSink : public BodySink {
public:
    bool begin(const HttpResponse& response) override
    {
        ++begins;
        answer = response;
        return true;
    }
    bool write(const char* data, std::size_t size) override
    {
        body.append(data, size);
        ++chunks;
        return true;
    }
    // Whether anything of an answer reached the sink.
    bool touched() const { return begins > 0 || chunks > 0; }

    int begins = 0;
    int chunks = 0;
    HttpResponse answer;
    std::string body;
};

} // namespace test_support
