#include "platform/http.h"

#include "platform/windows/ca_file.h"
#include "platform/windows/proxy.h"
#include "platform/windows/wide_text.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// WinHTTP's errors that a failed update most often meets, by name, for when
// the system has no words for them.
const struct {
    DWORD code;
    const char* name;
} WINHTTP_ERRORS[] = {
    {ERROR_WINHTTP_TIMEOUT, "ERROR_WINHTTP_TIMEOUT"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "ERROR_WINHTTP_NAME_NOT_RESOLVED"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "ERROR_WINHTTP_CANNOT_CONNECT"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "ERROR_WINHTTP_CONNECTION_ERROR"},
    {ERROR_WINHTTP_SECURE_FAILURE, "ERROR_WINHTTP_SECURE_FAILURE"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "ERROR_WINHTTP_INVALID_SERVER_RESPONSE"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "ERROR_WINHTTP_REDIRECT_FAILED"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "ERROR_WINHTTP_UNRECOGNIZED_SCHEME"},
    {ERROR_WINHTTP_INVALID_URL, "ERROR_WINHTTP_INVALID_URL"},
};

// The system's words for an error of WinHTTP or the system: its code and text.
std::string systemError(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM
                           | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string cause = "error " + std::to_string(code);
    if (length > 0) {
        std::wstring words(text, length);
        while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
            words.pop_back();
        cause += ": " + toUtf8(words);
    }
    LocalFree(text);
    if (length == 0)
        for (const auto& known : WINHTTP_ERRORS)
            if (known.code == code) cause += std::string(" (") + known.name + ")";
    return cause;
}

// Fails the step that just failed, with the system's last error as the cause.
[[noreturn]] void fail(HttpStep step)
{
    throw HttpError(step, systemError(GetLastError()));
}

struct InternetHandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};

using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// A header that WinHTTP reads as a number; 0 when the response has none.
DWORD numberHeader(HINTERNET request, DWORD query)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return 0;
    return value;
}

// A header as text; empty when the response has none.
std::string textHeader(HINTERNET request, DWORD query)
{
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    value.resize(size / sizeof(wchar_t));
    return toUtf8(value);
}

using Clock = std::chrono::steady_clock;

// Name resolution, connection, sending the request and every wait for data
// each get the step's time (by default 30 s), and never more than the whole
// request's.
int stepTimeout(const HttpOptions& options)
{
    auto step = options.stepTimeout;
    if (options.totalTimeout.count() > 0) step = std::min(step, options.totalTimeout);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(step.count(), 1));
}

// The end of a whole request, redirects and body included, from its start
// and its total time; a request without a total time has none.
class Deadline {
public:
    explicit Deadline(const HttpOptions& options) : total_(options.totalTimeout)
    {
        if (total_.count() > 0) end_ = Clock::now() + total_;
    }

    // Throws, as failed at step, once the whole time is gone.
    void check(HttpStep step) const { left(step); }

    // The time the next step gets: its own (stepTimeout), never more than
    // what is left. Throws as check does.
    int nextStep(const HttpOptions& options, HttpStep step) const
    {
        const int own = stepTimeout(options);
        return end_ ? static_cast<int>(std::min<std::chrono::milliseconds::rep>(own, left(step))) : own;
    }

private:
    // The milliseconds left; throws once none is.
    std::chrono::milliseconds::rep left(HttpStep step) const
    {
        const auto rest =
            end_ ? std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - Clock::now()).count() : 1;
        if (rest <= 0)
            throw HttpError(step, "the transfer ran past its " + std::to_string(total_.count()) + " ms ("
                                      + systemError(ERROR_WINHTTP_TIMEOUT) + ")");
        return rest;
    }

    std::chrono::milliseconds total_;
    std::optional<Clock::time_point> end_;
};

// The parts of an address that a request needs.
struct Address {
    std::wstring url;
    wchar_t host[256];
    wchar_t path[1024];
    INTERNET_PORT port = 0;
    DWORD flags = 0;
};

Address parseAddress(const std::string& url)
{
    Address address;
    address.url = toWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = 1;
    parts.lpszHostName = address.host;
    parts.dwHostNameLength = sizeof address.host / sizeof address.host[0];
    parts.lpszUrlPath = address.path;
    parts.dwUrlPathLength = sizeof address.path / sizeof address.path[0];
    if (!WinHttpCrackUrl(address.url.c_str(), 0, 0, &parts)) fail(HttpStep::ParseAddress);
    address.port = parts.nPort;
    address.flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    return address;
}

// A session that goes through the route's proxy (Wine takes a proxy only
// when the session is opened, not per request).
InternetHandle openSession(const std::wstring& userAgent, const ProxyRoute& route, int timeout)
{
    const bool direct = route.proxy.empty();
    InternetHandle session(
        WinHttpOpen(userAgent.c_str(), direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                    direct ? WINHTTP_NO_PROXY_NAME : route.proxy.c_str(),
                    direct || route.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : route.bypass.c_str(), 0));
    if (!session || !WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout)) fail(HttpStep::Start);
    return session;
}

// The session and connection of the last request, kept for the next one to
// the same server over the same route with the same time limits: WinHTTP
// sends it over the connection the last one left open, when the server kept
// it so (as the ranges of a delta update ask).
struct KeptConnection {
    std::wstring userAgent;
    ProxyRoute route;
    std::wstring host;
    INTERNET_PORT port = 0;
    int timeout = 0;
    InternetHandle session;
    InternetHandle connection; // closed before its session
};

HINTERNET connectionFor(const Address& address, const std::wstring& userAgent, const ProxyRoute& route, int timeout)
{
    static KeptConnection kept;
    if (kept.connection && kept.userAgent == userAgent && kept.route == route && kept.host == address.host
        && kept.port == address.port && kept.timeout == timeout)
        return kept.connection.get();
    kept.connection.reset();
    kept.session = openSession(userAgent, route, timeout);
    kept.connection.reset(WinHttpConnect(kept.session.get(), address.host, address.port, 0));
    if (!kept.connection) fail(HttpStep::Connect);
    kept.userAgent = userAgent;
    kept.route = route;
    kept.host = address.host;
    kept.port = address.port;
    kept.timeout = timeout;
    return kept.connection.get();
}

// With a CA file, the judgement of a request's server by the file's
// authorities: made when WinHTTP is about to send the request, its handshake
// done and nothing of it sent yet (judgeBeforeSending), where a server that
// the file does not vouch for has its request closed; or, where the system
// does not call back so, once the request has been sent, before anything of
// its answer is read.
struct ServerJudge {
    std::string caFile;
    std::wstring host;
    bool judged = false;
    std::optional<HttpError> refusal;
};

void CALLBACK judgeBeforeSending(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD)
{
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    ServerJudge& judge = *reinterpret_cast<ServerJudge*>(context);
    judge.judged = true;
    try {
        checkServerCertificate(request, judge.caFile, judge.host);
        return;
    } catch (const HttpError& refused) {
        judge.refusal = refused;
    } catch (...) {
        judge.refusal = HttpError(HttpStep::Send, "the server's certificate cannot be checked");
    }
    WinHttpCloseHandle(request);
}

// A request over one route; its session and connection are kept (above).
struct RouteRequest {
    std::unique_ptr<ServerJudge> judge; // with a CA file; outlives the request
    InternetHandle request;
};

// What a request does beyond WinHTTP's defaults: it sends no cookie (WinHTTP
// keeps those that answers set, for the next requests); every step, the
// answer's head too (WinHTTP waits 90 s for it, whatever the time-out of a
// receive), must come within the time given; and it follows no redirect,
// which httpStream follows itself, hop by hop, within the whole request's
// time.
bool setRequestOptions(HINTERNET request, int timeout)
{
    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    DWORD headWait = static_cast<DWORD>(timeout);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    return WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies)
           && WinHttpSetTimeouts(request, timeout, timeout, timeout, timeout)
           && WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headWait, sizeof headWait)
           && WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
}

// With a CA file, WinHTTP lets a server through whose root it does not know,
// for the judge to refuse by the file.
bool trustOnlyTheCaFile(HINTERNET request)
{
    DWORD unknownRoot = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    return WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &unknownRoot, sizeof unknownRoot)
           && WinHttpSetStatusCallback(request, judgeBeforeSending, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0)
                  != WINHTTP_INVALID_STATUS_CALLBACK;
}

RouteRequest openRequest(const Address& address, const HttpOptions& options, const ProxyRoute& route,
                         const std::wstring& headers, int timeout)
{
    RouteRequest opened;
    if (!options.caFile.empty()) {
        opened.judge = std::make_unique<ServerJudge>();
        opened.judge->caFile = options.caFile;
        opened.judge->host = address.host;
    }
    opened.request.reset(
        WinHttpOpenRequest(connectionFor(address, toWide(options.userAgent), route, stepTimeout(options)), L"GET",
                           address.path, nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, address.flags));
    if (!opened.request || !setRequestOptions(opened.request.get(), timeout)
        || (!headers.empty()
            && !WinHttpAddRequestHeaders(opened.request.get(), headers.c_str(), static_cast<DWORD>(-1),
                                         WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        || (opened.judge && !trustOnlyTheCaFile(opened.request.get())))
        fail(HttpStep::CreateRequest);
    return opened;
}

// Sends the request, its server judged on the way when there is a CA file:
// throws the refusal of a server the file does not vouch for (its request
// is closed by then). False when sending failed otherwise.
bool sendRequest(RouteRequest& opened)
{
    ServerJudge* const judge = opened.judge.get();
    if (judge) judge->judged = false;
    const bool sent = WinHttpSendRequest(opened.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                         WINHTTP_NO_REQUEST_DATA, 0, 0, reinterpret_cast<DWORD_PTR>(judge));
    if (judge && judge->refusal) {
        opened.request.release(); // closed by the judge
        throw *judge->refusal;
    }
    if (sent && judge && !judge->judged) checkServerCertificate(opened.request.get(), judge->caFile, judge->host);
    return sent;
}

// Failures to reach the server or the proxy, which the next route may get past.
bool unreachable(DWORD error)
{
    return error == ERROR_WINHTTP_CANNOT_CONNECT || error == ERROR_WINHTTP_NAME_NOT_RESOLVED
           || error == ERROR_WINHTTP_TIMEOUT || error == ERROR_WINHTTP_CONNECTION_ERROR;
}

// The request, sent over the first of the address's routes that reaches a
// server, each step within the time given.
RouteRequest sentRequest(const Address& address, const HttpOptions& options, const std::wstring& headers, int timeout)
{
    const std::vector<ProxyRoute> routes =
        proxyRoutes(openSession(toWide(options.userAgent), {}, timeout).get(), address.url);
    for (std::size_t i = 0;; ++i) {
        RouteRequest opened = openRequest(address, options, routes[i], headers, timeout);
        if (sendRequest(opened)) return opened;
        const DWORD error = GetLastError();
        if (i + 1 == routes.size() || !unreachable(error)) throw HttpError(HttpStep::Send, systemError(error));
    }
}

// The status of the answer, once its headers are in.
DWORD receiveResponse(HINTERNET request)
{
    if (!WinHttpReceiveResponse(request, nullptr)) fail(HttpStep::Receive);
    return numberHeader(request, WINHTTP_QUERY_STATUS_CODE);
}

// Readies one more try of a request that the proxy refused with 407: with
// the logged-on user's own credentials, when the proxy takes Negotiate or
// NTLM. Nobody is asked for a name or a password. The credentials are set for
// the proxy's challenge alone; the autologon policy stays at its default, so
// a server that a redirect leads to and that asks for them does not get them.
bool useLogonCredentials(HINTERNET request)
{
    DWORD schemes = 0;
    DWORD first = 0;
    DWORD target = 0;
    if (!WinHttpQueryAuthSchemes(request, &schemes, &first, &target)) return false;
    const DWORD scheme = (schemes & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                         : (schemes & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                                   : 0;
    return scheme != 0 && WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr);
}

// Ends a transfer that is too slow, by the wall clock: one that received
// fewer than the lowest rate's bytes over its window, or ran past its whole
// time. WinHTTP's own time-out only ends a wait for data that gets nothing.
class Pace {
public:
    Pace(const HttpOptions& options, const Deadline& deadline)
        : options_(options), deadline_(deadline), windowStart_(Clock::now())
    {
    }

    // After each chunk: throws when the transfer is too slow.
    void check(std::uint64_t bytes)
    {
        deadline_.check(HttpStep::ReadBody);
        const auto now = Clock::now();
        windowBytes_ += bytes;
        const auto window = options_.lowSpeedTime;
        if (window.count() <= 0 || now - windowStart_ < window) return;
        if (windowBytes_
            < static_cast<std::uint64_t>(options_.lowSpeedLimit) * static_cast<std::uint64_t>(window.count()))
            throw HttpError(HttpStep::ReadBody, std::to_string(windowBytes_) + " bytes in "
                                                    + std::to_string(window.count()) + " s, under "
                                                    + std::to_string(options_.lowSpeedLimit) + " bytes a second ("
                                                    + systemError(ERROR_WINHTTP_TIMEOUT) + ")");
        windowStart_ = now;
        windowBytes_ = 0;
    }

private:
    const HttpOptions& options_;
    const Deadline& deadline_;
    Clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
};

// Hands the body to the sink chunk by chunk; returns the number of bytes.
std::uint64_t readBody(HINTERNET request, BodySink& sink, Pace& pace)
{
    std::vector<char> buffer;
    std::uint64_t received = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) fail(HttpStep::QueryBody);
        if (available == 0) return received;

        if (buffer.size() < available) buffer.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(request, buffer.data(), available, &read)) fail(HttpStep::ReadBody);
        if (!sink.write(buffer.data(), read))
            throw HttpError(HttpStep::Aborted,
                            "the body was refused after " + std::to_string(received + read) + " bytes");
        received += read;
        pace.check(read);
    }
}

// The header lines as WinHTTP takes them: one text, lines ended by CR LF.
std::wstring headerText(const HttpHeaders& headers)
{
    std::wstring text;
    for (const std::string& line : headers) text += toWide(line) + L"\r\n";
    return text;
}

// The most redirects a request follows, as many as libcurl's on Linux.
constexpr int MAX_REDIRECTS = 10;

bool isRedirect(DWORD status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address that a redirect from the address from leads to by its
// Location: a whole address, or one relative to from (without its scheme,
// a path on the same server, or a path relative to from's folder).
std::string redirectTarget(const std::string& from, const std::string& location)
{
    if (location.empty()) throw HttpError(HttpStep::Receive, "a redirect without a Location");
    const std::size_t schemeEnd = location.find_first_of(":/?#");
    if (schemeEnd != std::string::npos && location[schemeEnd] == ':') return location;
    const std::size_t server = from.find("://") + 3;
    if (location.rfind("//", 0) == 0) return from.substr(0, server - 2) + location;
    const std::size_t path = std::min(from.find_first_of("/?#", server), from.size());
    if (location[0] == '/') return from.substr(0, path) + location;
    std::string folder = from.substr(path, from.find_first_of("?#", path) - path);
    if (folder.empty()) folder = "/";
    return from.substr(0, path) + folder.substr(0, folder.rfind('/') + 1) + location;
}

struct Answer {
    RouteRequest opened;
    DWORD status;
};

// The request for url sent and its answer's headers in: after one more try
// with the user's credentials for a proxy that asks for them (407) and after
// the redirects, followed here hop by hop, to https only, each server
// checked, each hop within what is left of the whole request's time.
Answer answer(std::string url, const HttpOptions& options, const std::wstring& headers, const Deadline& deadline)
{
    for (int redirects = 0;; ++redirects) {
        const Address address = parseAddress(url);
        if (redirects > 0 && address.flags != WINHTTP_FLAG_SECURE)
            throw HttpError(HttpStep::Receive, "a redirect to an address that is not https");
        RouteRequest opened = sentRequest(address, options, headers, deadline.nextStep(options, HttpStep::Receive));
        HINTERNET request = opened.request.get();
        DWORD status = receiveResponse(request);
        if (status == HTTP_STATUS_PROXY_AUTH_REQ && useLogonCredentials(request)) {
            if (!sendRequest(opened)) fail(HttpStep::Send);
            status = receiveResponse(request);
        }
        if (!isRedirect(status)) return {std::move(opened), status};
        if (redirects == MAX_REDIRECTS)
            throw HttpError(HttpStep::Receive, "more than " + std::to_string(MAX_REDIRECTS) + " redirects");
        url = redirectTarget(url, textHeader(request, WINHTTP_QUERY_LOCATION));
    }
}

// The facts of the answer whose headers are in.
HttpResponse responseFacts(HINTERNET request, DWORD status)
{
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.length = numberHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
    response.etag = textHeader(request, WINHTTP_QUERY_ETAG);
    response.lastModified = textHeader(request, WINHTTP_QUERY_LAST_MODIFIED);
    response.contentRange = textHeader(request, WINHTTP_QUERY_CONTENT_RANGE);
    return response;
}

} // namespace

// WinHTTP's own steps: its start, and the calls that wait for and read the body.
const char* platformStepWords(HttpStep step)
{
    switch (step) {
    case HttpStep::Start:
        return "Failed to initialize WinHTTP";
    case HttpStep::QueryBody:
        return "Error in WinHttpQueryDataAvailable";
    case HttpStep::ReadBody:
        return "Error in WinHttpReadData";
    default:
        return nullptr;
    }
}

void httpStream(const std::string& url, const HttpOptions& options, BodySink& sink, const HttpRequest& asked)
{
    const Deadline deadline(options);
    const Answer answered = answer(url, options, headerText(requestHeaders(asked)), deadline);
    HINTERNET request = answered.opened.request.get();
    const DWORD status = answered.status;
    if (status < 200 || status > 299) throw statusError(static_cast<int>(status));

    const HttpResponse response = responseFacts(request, status);
    if (!sink.begin(response)) throw HttpError(HttpStep::Aborted, "the answer was refused before its body");
    const std::uint64_t announcedLength = response.length;
    Pace pace(options, deadline);
    const std::uint64_t received = readBody(request, sink, pace);
    if (received < announcedLength)
        throw HttpError(HttpStep::CutShort,
                        std::to_string(received) + " of " + std::to_string(announcedLength) + " bytes received");
}
