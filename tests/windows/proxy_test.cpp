/*
 * Runs a table of proxy lists through routesFromProxyList and compares the result with the routes
 * expected. One bypass string goes into each call and is expected in each proxied route, while a
 * direct route is a value-initialized ProxyRoute. PrintTo gives GoogleTest a readable form of a
 * route for the message of a failed comparison.
 */
#include "platform/windows/proxy.h"

#include <gtest/gtest.h>

#include <ostream>

// Shows a route in a failure message.
void PrintTo(const ProxyRoute& route, std::ostream* out)
{
    *out << (route.proxy.empty() ? std::string("DIRECT") : std::string(route.proxy.begin(), route.proxy.end()))
         << " bypass \"" << std::string(route.bypass.begin(), route.bypass.end()) << "\"";
}

namespace {

const std::wstring BYPASS = L"<local>";
const ProxyRoute DIRECT_ROUTE{};

ProxyRoute via(const std::wstring& proxy)
{
    return {proxy, BYPASS};
}

struct ListCase {
    std::wstring list;
    std::vector<ProxyRoute> routes;
};

TEST(ProxyList, SplitsIntoRoutesInOrder)
{
    // An empty route vector means that the list named nothing usable, which is not the same as
    // DIRECT, expected as a route of its own.
    const ListCase cases[] = {
        {L"", {}},
        {L" ; \t", {}},
        {L"DIRECT", {DIRECT_ROUTE}},
        {L"PROXY a:1", {via(L"a:1")}},
        {L"PROXY a:1; PROXY b:2; DIRECT", {via(L"a:1"), via(L"b:2"), DIRECT_ROUTE}},
        {L"DIRECT; PROXY a:1", {DIRECT_ROUTE, via(L"a:1")}},
        {L"proxy a:1;direct", {via(L"a:1"), DIRECT_ROUTE}},
        {L"HTTP a:1", {via(L"a:1")}},
        {L"PROXY\ta:1 ;; PROXY  b:2 ;", {via(L"a:1"), via(L"b:2")}},
        // WinHTTP's own way of writing a list.
        {L"a:1;b:2", {via(L"a:1"), via(L"b:2")}},
        {L"a:1 b:2", {via(L"a:1"), via(L"b:2")}},
        {L"http://a:1", {via(L"http://a:1")}},
        // Proxies WinHTTP cannot use for https are passed over.
        {L"SOCKS s:1; HTTPS t:2; SOCKS4 u:3; SOCKS5 v:4; PROXY a:1", {via(L"a:1")}},
        {L"http=h:1;https=s:2;ftp=f:3", {via(L"s:2")}},
        {L"HTTPS=s:2 socks=k:3", {via(L"s:2")}},
        {L"http=h:1", {}},
        {L"https=", {}},
        {L"PROXY", {}},
    };
    // Whole vectors are compared, so a missing, extra or misplaced route fails the row.
    for (const ListCase& example : cases)
        EXPECT_EQ(routesFromProxyList(example.list, BYPASS), example.routes)
            << std::string(example.list.begin(), example.list.end());
}

} // namespace
