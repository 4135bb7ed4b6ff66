#include "platform/http.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct InternetHandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};

using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// A header that WinHTTP reads as a number; 0 when the response has none.
DWORD numberHeader(HINTERNET request, DWORD query)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &value, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return value;
}

// Hands the body to the sink chunk by chunk; returns the number of bytes.
std::uint64_t readBody(HINTERNET request, BodySink& sink)
{
    std::vector<char> buffer;
    std::uint64_t received = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            throw std::runtime_error("Error in WinHttpQueryDataAvailable");
        if (available == 0) return received;

        if (buffer.size() < available) buffer.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(request, buffer.data(), available, &read))
            throw std::runtime_error("Error in WinHttpReadData");
        if (!sink.write(buffer.data(), read)) throw std::runtime_error("Transfer aborted");
        received += read;
    }
}

} // namespace

void httpStream(const std::string& url, const HttpOptions& options, BodySink& sink)
{
    const std::wstring wideUrl = toWide(url);
    wchar_t host[256];
    wchar_t path[1024];
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = 1;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host / sizeof host[0];
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path / sizeof path[0];
    if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) throw std::runtime_error("Failed to parse URL");

    const InternetHandle session(WinHttpOpen(toWide(options.userAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) throw std::runtime_error("Failed to initialize WinHTTP");

    const InternetHandle connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
    if (!connection) throw std::runtime_error("Failed to connect to server");

    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    const InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                                    WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) throw std::runtime_error("Failed to create HTTP request");

    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        throw std::runtime_error("Failed to send HTTP request");
    if (!WinHttpReceiveResponse(request.get(), nullptr))
        throw std::runtime_error("Failed to receive HTTP response");

    const DWORD status = numberHeader(request.get(), WINHTTP_QUERY_STATUS_CODE);
    if (status < 200 || status > 299)
        throw std::runtime_error("Server answered HTTP " + std::to_string(status));

    const std::uint64_t announcedLength = numberHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    sink.begin(announcedLength);
    if (readBody(request.get(), sink) < announcedLength)
        throw std::runtime_error("Transfer ended before the announced length");
}
