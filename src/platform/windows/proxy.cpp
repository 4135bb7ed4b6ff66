/*
 * Turns the proxy settings of Windows into routes to try in order. proxyRoutes reads the user's
 * settings first: if they ask for detection or name a script or a proxy, userRoutes tries these in
 * that order, else machineRoutes answers. Scripts and settings both name proxies as text, which
 * routesFromProxyList parses. These answers pass through orDirect, so a caller gets at least one
 * route.
 */
#include "platform/windows/proxy.h"

#include <cwchar>
#include <cwctype>
#include <memory>
#include <optional>

namespace {

// Texts that WinHTTP's proxy calls hand over: the caller frees them.
struct GlobalFreer {
    void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

std::wstring textOf(const GlobalText& text)
{
    return text ? text.get() : L"";
}

bool sameWord(const std::wstring& word, const wchar_t* other)
{
    return _wcsicmp(word.c_str(), other) == 0;
}

std::vector<std::wstring> words(const std::wstring& list)
{
    std::vector<std::wstring> result;
    std::wstring word;
    // The added semicolon ends the last word, so "a:1;b:2" gives a:1 and b:2 without a step after
    // the loop. Separators in a row give no empty words.
    for (const wchar_t c : list + L";") {
        if (c != L';' && !std::iswspace(c)) {
            word += c;
        } else if (!word.empty()) {
            result.push_back(word);
            word.clear();
        }
    }
    return result;
}

std::vector<ProxyRoute> orDirect(std::vector<ProxyRoute> routes)
{
    if (routes.empty()) routes.push_back({});
    return routes;
}

// What a configuration script says for url; nothing when there is no script
// to be found or it cannot be run.
std::optional<std::vector<ProxyRoute>> scriptRoutes(HINTERNET session, const std::wstring& url,
                                                    WINHTTP_AUTOPROXY_OPTIONS options)
{
    // Lets WinHTTP send the user's credentials when the server of the script asks for them.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO answer{};
    if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &answer)) return std::nullopt;
    const GlobalText proxy(answer.lpszProxy);
    const GlobalText bypass(answer.lpszProxyBypass);
    // A script that ran and named no proxy has answered "direct". That differs from nullopt, which
    // makes userRoutes go on to the next setting.
    if (answer.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return orDirect({});
    return orDirect(routesFromProxyList(textOf(proxy), textOf(bypass)));
}

// The user's settings: detection first, then the script's address, then the
// manual proxy, as Windows' own programs take them.
std::vector<ProxyRoute> userRoutes(HINTERNET session, const std::wstring& url,
                                   const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& settings)
{
    if (settings.fAutoDetect) {
        WINHTTP_AUTOPROXY_OPTIONS detect{};
        detect.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        detect.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        if (auto routes = scriptRoutes(session, url, detect)) return *routes;
    }
    if (settings.lpszAutoConfigUrl) {
        WINHTTP_AUTOPROXY_OPTIONS script{};
        script.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        script.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
        if (auto routes = scriptRoutes(session, url, script)) return *routes;
    }
    if (!settings.lpszProxy) return orDirect({});
    return orDirect(routesFromProxyList(settings.lpszProxy, settings.lpszProxyBypass ? settings.lpszProxyBypass : L""));
}

// The machine's WinHTTP proxy (netsh winhttp set proxy).
std::vector<ProxyRoute> machineRoutes()
{
    WINHTTP_PROXY_INFO machine{};
    if (!WinHttpGetDefaultProxyConfiguration(&machine)) return orDirect({});
    const GlobalText proxy(machine.lpszProxy);
    const GlobalText bypass(machine.lpszProxyBypass);
    if (machine.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return orDirect({});
    return orDirect(routesFromProxyList(textOf(proxy), textOf(bypass)));
}

} // namespace

std::vector<ProxyRoute> routesFromProxyList(const std::wstring& list, const std::wstring& bypass)
{
    std::vector<ProxyRoute> routes;
    const std::vector<std::wstring> entries = words(list);
    // The script form takes two words for a route, so the index also moves inside the loop: "PROXY
    // a:1; DIRECT" is read as three words and gives a:1, then direct.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::wstring& word = entries[i];
        const std::size_t equals = word.find(L'=');
        if (sameWord(word, L"DIRECT")) {
            routes.push_back({});
        } else if (sameWord(word, L"PROXY") || sameWord(word, L"HTTP")) {
            // A keyword that ends the list has no address after it and adds no route.
            if (++i < entries.size()) routes.push_back({entries[i], bypass});
        } else if (sameWord(word, L"HTTPS") || sameWord(word, L"SOCKS") || sameWord(word, L"SOCKS4")
                   || sameWord(word, L"SOCKS5")) {
            ++i; // a kind of proxy WinHTTP cannot speak to
        } else if (equals == std::wstring::npos) {
            routes.push_back({word, bypass});
        } else if (sameWord(word.substr(0, equals), L"https") && equals + 1 < word.size()) {
            // Of "http=a:1;https=b:2" only b:2 is kept: entries for other schemes match no branch,
            // nor does "https=" with nothing after it.
            routes.push_back({word.substr(equals + 1), bypass});
        }
    }
    return routes;
}

std::vector<ProxyRoute> proxyRoutes(HINTERNET session, const std::wstring& url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (WinHttpGetIEProxyConfigForCurrentUser(&settings)) {
        // These take over the texts while settings still points at them, so they must live until
        // userRoutes has returned.
        const GlobalText script(settings.lpszAutoConfigUrl);
        const GlobalText proxy(settings.lpszProxy);
        const GlobalText bypass(settings.lpszProxyBypass);
        // Once the user has any of these set, the machine's proxy is not asked, even if detection
        // and script both fail.
        if (settings.fAutoDetect || script || proxy) return userRoutes(session, url, settings);
    }
    return machineRoutes();
}
