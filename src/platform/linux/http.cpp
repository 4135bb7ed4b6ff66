#include "platform/http.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// Failures before an answer came, by the step they belong to.
const struct {
    CURLcode code;
    HttpStep step;
} CURL_STEPS[] = {
    {CURLE_URL_MALFORMAT, HttpStep::ParseAddress},    {CURLE_UNSUPPORTED_PROTOCOL, HttpStep::ParseAddress},
    {CURLE_COULDNT_RESOLVE_HOST, HttpStep::Connect},  {CURLE_COULDNT_RESOLVE_PROXY, HttpStep::Connect},
    {CURLE_COULDNT_CONNECT, HttpStep::Connect},       {CURLE_SSL_CONNECT_ERROR, HttpStep::Send},
    {CURLE_PEER_FAILED_VERIFICATION, HttpStep::Send}, {CURLE_SSL_CACERT_BADFILE, HttpStep::Send},
    {CURLE_SSL_CERTPROBLEM, HttpStep::Send},          {CURLE_SSL_CIPHER, HttpStep::Send},
    {CURLE_SSL_ISSUER_ERROR, HttpStep::Send},         {CURLE_SEND_ERROR, HttpStep::Send},
};

long responseCode(CURL* curl)
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

HttpStep failedStep(CURL* curl, CURLcode result)
{
    const long code = responseCode(curl);
    if (code >= 200 && code < 300) return HttpStep::ReadBody;
    // Any other answer: a redirect that could not be followed.
    if (code != 0) return HttpStep::Receive;
    for (const auto& known : CURL_STEPS)
        if (known.code == result) return known.step;
    // Anything else, such as a time-out, belongs to the step it happened in.
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    return connectTime == 0 ? HttpStep::Connect : HttpStep::Receive;
}

class Transfer {
public:
    Transfer(CURL* curl, BodySink& sink) : curl_(curl), sink_(sink) {}

    // Lets only the body of a 2xx answer through and announces it once.
    void startBody()
    {
        if (started_) return;
        const long code = responseCode(curl_);
        if (code < 200 || code > 299) throw statusError(static_cast<int>(code));
        curl_off_t length = -1;
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        HttpResponse response;
        response.status = static_cast<int>(code);
        response.length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        response.etag = header("ETag");
        response.lastModified = header("Last-Modified");
        response.contentRange = header("Content-Range");
        started_ = true;
        if (!sink_.begin(response)) throw HttpError(HttpStep::Aborted, "the answer was refused before its body");
    }

    static std::size_t receive(char* data, std::size_t, std::size_t size, void* self)
    {
        auto& transfer = *static_cast<Transfer*>(self);
        try {
            transfer.startBody();
            transfer.received_ += size;
            if (!transfer.sink_.write(data, size))
                throw HttpError(HttpStep::Aborted,
                                "the body was refused after " + std::to_string(transfer.received_) + " bytes");
            return size;
        } catch (...) {
            transfer.failure_ = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }

    // Rethrows what went wrong while receiving, in the caller's frame.
    void rethrowFailure() const
    {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // A header of the last answer (after redirects); empty when it has none.
    std::string header(const char* name) const
    {
        curl_header* found = nullptr;
        return curl_easy_header(curl_, name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK ? found->value : "";
    }

    CURL* curl_;
    BodySink& sink_;
    bool started_ = false;
    std::uint64_t received_ = 0;
    std::exception_ptr failure_;
};

void initializeCurl()
{
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialized != CURLE_OK) throw HttpError(HttpStep::Start, curl_easy_strerror(initialized));
}

// A time limit as libcurl takes it: zero or less is 0, which it reads as none.
long milliseconds(std::chrono::milliseconds limit)
{
    return limit.count() <= 0 ? 0L : static_cast<long>(limit.count());
}

void configure(CURL* curl, const std::string& url, const HttpOptions& options, curl_slist* headers, Transfer& transfer)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!options.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    // The proxy is the environment's: libcurl reads https_proxy (HTTPS_PROXY),
    // all_proxy and no_proxy itself, and CURLOPT_PROXY or CURLOPT_NOPROXY
    // would override them.
    // Name resolution, connection and handshakes within their time together;
    // then a transfer slower than the lowest rate over its window ends, and
    // so does one past its whole time (see HttpOptions).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connectTimeout));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.lowSpeedLimit));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(options.totalTimeout));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// The one handle of the program's transfers, one after the other: its
// connection stays open for the next request to the same server when the
// server keeps it so (as the ranges of a delta update ask), its options are
// set anew for each.
CURL* reusedHandle()
{
    static const Easy handle(curl_easy_init());
    if (handle) curl_easy_reset(handle.get());
    return handle.get();
}

} // namespace

// libcurl fails to make a request only as sending fails, and reports a body
// cut short as an error while reading it.
const char* platformStepWords(HttpStep step)
{
    switch (step) {
    case HttpStep::CreateRequest:
        return "Failed to send HTTP request";
    case HttpStep::CutShort:
        return "Error while reading the response body";
    default:
        return nullptr;
    }
}

void httpStream(const std::string& url, const HttpOptions& options, BodySink& sink, const HttpRequest& request)
{
    initializeCurl();
    CURL* const curl = reusedHandle();
    // Only the headers HTTP needs and those asked for: curl's default
    // "Accept: */*" goes.
    const HeaderList headers(curl_slist_append(nullptr, "Accept:"));
    bool listed = headers != nullptr;
    // Appending to a list returns its head, or null (the list unchanged) when out of memory.
    for (const std::string& line : requestHeaders(request))
        listed = listed && curl_slist_append(headers.get(), line.c_str());
    if (!curl) throw HttpError(HttpStep::Start, "out of memory");
    if (!listed) throw HttpError(HttpStep::CreateRequest, "out of memory");

    Transfer transfer(curl, sink);
    configure(curl, url, options, headers.get(), transfer);
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode result = curl_easy_perform(curl);
    // The handle outlives the header list and the error buffer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    transfer.rethrowFailure();
    if (result != CURLE_OK)
        throw HttpError(failedStep(curl, result), "curl error " + std::to_string(result) + ": "
                                                      + (*errorText ? errorText : curl_easy_strerror(result)));
    transfer.startBody();
}
