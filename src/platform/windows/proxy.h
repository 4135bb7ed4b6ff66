// Which proxies a WinHTTP request should go through: the user's Internet
// settings (automatic detection, a configuration script, a manual proxy),
// else the machine's WinHTTP proxy, as a list of routes to try in order.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

// One way to reach a server: through a proxy ("host:port"), which WinHTTP
// skips for the hosts of the bypass list, or direct when proxy is empty.
struct ProxyRoute {
    std::wstring proxy;
    std::wstring bypass;
    bool operator==(const ProxyRoute& other) const { return proxy == other.proxy && bypass == other.bypass; }
};

// The routes of a proxy list, as a configuration script answers
// ("PROXY a:1; PROXY b:2; DIRECT") or as WinHTTP and the settings write it
// ("a:1;b:2", "http=a:1;https=b:2"), in order. Entries are separated by ';'
// or white space; only proxies that can carry https are kept. Empty when the
// list names none.
std::vector<ProxyRoute> routesFromProxyList(const std::wstring& list, const std::wstring& bypass);

// The routes for url, in order; never empty (direct when nothing else applies).
std::vector<ProxyRoute> proxyRoutes(HINTERNET session, const std::wstring& url);
