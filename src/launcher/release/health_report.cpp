#include "launcher/release/health_report.h"

#include "launcher/release/update_server.h"
#include "platform/http.h"
#include "transfer/guarded.h"

namespace {

// Takes the status of a 2xx answer, and refuses its body: the transfer ends
// at its first byte.
class StatusOnly : public BodySink {
public:
    bool begin(const HttpResponse& response) override
    {
        status = response.status;
        return true;
    }
    bool write(const char*, std::size_t) override { return false; }

    std::optional<int> status;
};

} // namespace

std::string healthReportPath(const std::string& version, std::optional<int> failedStatus)
{
    const std::string path = "/launcher/health/" + version + "/";
    if (!failedStatus) return path + "started";
    return path + "did-not-start?status=" + std::to_string(static_cast<unsigned int>(*failedStatus));
}

Result<int> sendHealthReport(const std::string& url)
{
    return guarded([&]() -> int {
        StatusOnly sink;
        try {
            httpStream(url, reportOptions(), sink);
        } catch (const HttpError& error) {
            if (sink.status) return *sink.status;           // its body refused
            if (error.status() != 0) return error.status(); // not 2xx
            throw;
        }
        return *sink.status;
    });
}
