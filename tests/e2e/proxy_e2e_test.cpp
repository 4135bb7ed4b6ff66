// Runs of the program under test where the way out is a proxy: found in the
// user's Internet settings or the machine's WinHTTP proxy on Windows, in
// libcurl's environment variables on Linux.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/proxy_servers.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

const int PROXY_PORT = KELVRA_TEST_PORT + 1;
const int SCRIPT_SERVER_PORT = KELVRA_TEST_PORT + 2;
const int SILENT_PORT = KELVRA_TEST_PORT + 3; // nothing listens there
const int ASKING_PROXY_PORT = KELVRA_TEST_PORT + 4;
const std::string DOWN_PROXY = "127.0.0.1:" + std::to_string(SILENT_PORT);
const std::string SERVER_TUNNEL = "CONNECT localhost:" + std::to_string(KELVRA_TEST_PORT) + " HTTP/1.1";
// An update's requests, each over a connection of its own: the manifest, the
// jar at its versioned path (which a release served by hand lacks: 404) and
// at latest.jar, and the report of the jar's first start.
const std::size_t UPDATE_REQUESTS = 4;

// Windows' flags of the user's settings.
const unsigned DIRECT = 1;
const unsigned MANUAL = 2;
const unsigned SCRIPT = 4;
const unsigned DETECT = 8;

// The request lines of the CONNECTs that a proxy received.
Lines tunnels(const LoopbackProxy& proxy)
{
    Lines requests;
    for (const auto& line : proxy.log()) requests.push_back(line.substr(0, line.find('\t')));
    return requests;
}

class ProxyRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareUpdate(program);
        proxy.emplace(PROXY_PORT);
    }
    void TearDown() override { resetServer(); }

    // 1.4.1 installed, 1.4.2 published, the server's request log empty.
    void prepareUpdate(Bootstrapper& bootstrapper)
    {
        resetServer();
        serveRelease({"1.4.2", newJar});
        fs::remove_all(bootstrapper.installDir());
        bootstrapper.installJar("1.4.1", oldJar);
    }

    // A manual proxy for https addresses, as the users of each platform set one
    // (on Windows, the whole of the proxy settings, which the prefix keeps).
    void useProxy(const std::string& address, const std::string& bypass = "")
    {
        if (program.windows()) {
            program.setProxySettings({MANUAL, address, bypass});
            return;
        }
        program.setEnvironment("https_proxy", "http://" + address);
        if (!bypass.empty()) program.setEnvironment("no_proxy", bypass);
    }

    // The update done, whichever way it went: every request reached the server.
    void expectUpdated(const Bootstrapper& bootstrapper, const ProgramResult& result, const std::string& label = "")
    {
        EXPECT_EQ(result.status, 0) << label << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}))
            << label;
        EXPECT_TRUE(fs::exists(bootstrapper.jar("1.4.2")) && readFile(bootstrapper.jar("1.4.2")) == newJar) << label;
        EXPECT_EQ(requestLog().size(), UPDATE_REQUESTS) << label;
    }

    // The lines of a network that is down; the installed jar kept and started.
    void expectNetworkDown(const ProgramResult& result)
    {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
        EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: " + CHECK_FAILED}));
        EXPECT_EQ(readFile(program.jar("1.4.1")), oldJar);
        EXPECT_EQ(program.installedFiles().size(), 1u);
        const auto launches = program.launches();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].at(2), program.jarSeen("1.4.1"));
        EXPECT_TRUE(requestLog().empty());
    }

    Bootstrapper program{"proxied"};
    std::optional<LoopbackProxy> proxy;
    const std::string newJar = makeZip(70000);
    const std::string oldJar = makeZip(10);
};

// A proxy setting and whether the requests should go through the proxy.
struct Route {
    ProxySettings settings;
    bool throughProxy;
};

TEST_F(ProxyRun, AManualProxyCarriesEveryRequest)
{
    useProxy(proxy->address());
    expectUpdated(program, program.run());
    EXPECT_EQ(tunnels(*proxy), Lines(UPDATE_REQUESTS, SERVER_TUNNEL));
}

TEST_F(ProxyRun, AProxyThatIsDownIsANetworkDown)
{
    useProxy(DOWN_PROXY);
    expectNetworkDown(program.run());
}

// Under Wine the one more try with the user's own credentials cannot be
// seen: Wine's WinHTTP reads the 407 of a CONNECT but reports a failed
// send, not the answer, and has no logon to make Negotiate or NTLM tokens
// from. What shows on both platforms: no password is sent or asked for, and
// the run goes on as if the network were down.
TEST_F(ProxyRun, AProxyAskingForCredentialsGetsNoPassword)
{
    const LoopbackProxy asking(ASKING_PROXY_PORT, {"Negotiate", "NTLM"});
    useProxy(asking.address());
    expectNetworkDown(program.run());
    const auto log = asking.log();
    ASSERT_FALSE(log.empty());
    for (const auto& line : log) {
        EXPECT_EQ(line.rfind(SERVER_TUNNEL + "\t", 0), 0u) << line;
        EXPECT_EQ(line.find("Basic"), std::string::npos) << line;
    }
}

// Proxy settings with a user name and password, written where each
// platform's users write them: the log, which users send to support, shows
// neither, though libcurl's error texts repeat the setting.
TEST_F(ProxyRun, TheLogHoldsNoProxyCredentials)
{
    const std::string credentials = "alice:S3cret@";
    const std::vector<std::string> settings = {
        "http://" + credentials + "proxy.example:99999", // malformed: a port past 65535
        credentials + "proxy.example:99999",
        "http://" + credentials + DOWN_PROXY, // unreachable
        credentials + DOWN_PROXY,
    };
    for (const std::string& setting : settings) {
        prepareUpdate(program);
        if (program.windows())
            program.setProxySettings({MANUAL, setting});
        else
            program.setEnvironment("https_proxy", setting);
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << setting << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE})) << setting;
        const std::string log = readFile(program.installDir() / "bootstrapper.log");
        EXPECT_NE(log.find(" manifest: "), std::string::npos) << log;
        EXPECT_EQ(log.find("S3cret"), std::string::npos) << setting << "\n" << log;
        EXPECT_EQ(log.find("alice"), std::string::npos) << setting << "\n" << log;
    }
}

// Windows logon credentials go to a proxy that asks for them, never to a
// server that a redirect leads to: one asking for them (401, Negotiate or
// NTLM) gets none, and the check fails as when the server cannot be reached.
// What Wine cannot show: its WinHTTP reports a failed send on a proxy's 407
// (see above), so no request that a proxy asked credentials of goes on to a
// redirect (nor does a redirect through the tunnel of its proxy reach the
// server), and without a logon it makes no NTLM or Negotiate tokens.
TEST_F(ProxyRun, AServerARedirectLeadsToGetsNoLogonCredentials)
{
    serve("/launcher/latest.json.moved", "");
    setMode("/launcher/latest.json", "redirect-https");
    setMode("/launcher/latest.json.moved", "ntlm");
    if (program.windows()) program.setProxySettings({DIRECT});
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE}));
    EXPECT_EQ(headerSent("/launcher/latest.json.moved", "Authorization"), Lines{""});
    const std::string log = readFile(program.installDir() / "bootstrapper.log");
    EXPECT_NE(log.find("401"), std::string::npos) << log;
}

class WindowsProxyRun : public ProxyRun {
protected:
    void SetUp() override
    {
        if (!program.windows()) GTEST_SKIP() << "Windows' proxy settings";
        ProxyRun::SetUp();
    }

    // Runs an update for each setting and checks the way both requests took.
    void expectRoutes(const std::vector<Route>& routes)
    {
        for (std::size_t i = 0; i < routes.size(); ++i) {
            const std::string label = "setting " + std::to_string(i) + ": ";
            prepareUpdate(program);
            program.setProxySettings(routes[i].settings);
            const std::size_t tunnelled = proxy->log().size();
            expectUpdated(program, program.run(), label);
            EXPECT_EQ(proxy->log().size() - tunnelled, routes[i].throughProxy ? UPDATE_REQUESTS : 0u) << label;
        }
    }
};

TEST_F(WindowsProxyRun, TheNextProxyOfAListTakesOverFromOneThatIsDown)
{
    program.setProxySettings({MANUAL, DOWN_PROXY + ";" + proxy->address()});
    expectUpdated(program, program.run());
    EXPECT_EQ(tunnels(*proxy), Lines(UPDATE_REQUESTS, SERVER_TUNNEL));
}

TEST_F(WindowsProxyRun, HostsOfTheBypassListGoDirect)
{
    expectRoutes({
        {{MANUAL, proxy->address(), "localhost"}, false},
        {{MANUAL, proxy->address(), "<local>"}, false},
        {{MANUAL, proxy->address(), "updates.example;*.example"}, true},
    });
}

TEST_F(WindowsProxyRun, AConfigurationScriptNamesTheProxy)
{
    const TempDir scripts;
    writeFile(scripts.path() / "proxy.pac",
              "function FindProxyForURL(url, host) { return \"PROXY " + proxy->address() + "\"; }\n");
    writeFile(scripts.path() / "direct.pac", "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n");
    const PlainHttpServer server(SCRIPT_SERVER_PORT, scripts.path());
    const std::string missing = "http://" + DOWN_PROXY + "/proxy.pac";
    expectRoutes({
        {{DIRECT | SCRIPT, "", "", server.url("/proxy.pac")}, true},
        {{DIRECT | SCRIPT, "", "", server.url("/direct.pac")}, false},
        // A script that cannot be fetched leaves the manual proxy, or none.
        {{DIRECT | SCRIPT | MANUAL, proxy->address(), "", missing}, true},
        {{DIRECT | SCRIPT, "", "", missing}, false},
    });
}

TEST_F(WindowsProxyRun, DetectionThatFindsNothingLeavesTheManualProxy)
{
    expectRoutes({
        {{DIRECT | DETECT | MANUAL, proxy->address()}, true},
        {{DIRECT | DETECT}, false},
    });
}

TEST_F(WindowsProxyRun, WithoutUserSettingsTheMachineProxyApplies)
{
    expectRoutes({
        {{DIRECT, "", "", "", proxy->address()}, true},
        {{DIRECT, "", "", "", proxy->address(), "<local>"}, false},
        // The user's settings come first.
        {{MANUAL, DOWN_PROXY, "<local>", "", proxy->address()}, false},
    });
}

class LinuxProxyRun : public ProxyRun {
protected:
    void SetUp() override
    {
        if (program.windows()) GTEST_SKIP() << "libcurl's proxy environment";
        ProxyRun::SetUp();
    }
};

TEST_F(LinuxProxyRun, LibcurlsProxyVariablesApply)
{
    const std::string address = "http://" + proxy->address();
    const std::vector<std::pair<Lines, bool>> rows = {
        {{"https_proxy=" + address}, true},
        {{"HTTPS_PROXY=" + address}, true},
        {{"all_proxy=" + address}, true},
        {{"ALL_PROXY=" + address}, true},
        {{"https_proxy=" + address, "no_proxy=localhost"}, false},
        {{"HTTPS_PROXY=" + address, "NO_PROXY=updates.example,localhost"}, false},
        {{"all_proxy=" + address, "no_proxy=*"}, false},
        {{"http_proxy=" + address}, false},
    };
    for (const auto& [variables, throughProxy] : rows) {
        Bootstrapper linux;
        prepareUpdate(linux);
        std::string label;
        for (const auto& variable : variables) {
            const std::size_t equals = variable.find('=');
            linux.setEnvironment(variable.substr(0, equals), variable.substr(equals + 1));
            label += variable + " ";
        }
        const std::size_t tunnelled = proxy->log().size();
        expectUpdated(linux, linux.run(), label);
        EXPECT_EQ(proxy->log().size() - tunnelled, throughProxy ? UPDATE_REQUESTS : 0u) << label;
    }
}

} // namespace
