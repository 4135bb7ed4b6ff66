/*
 * Runs Python servers as child processes that live as long as the objects owning them. Both
 * constructors go through startServer(), which returns only once the server has printed its ready
 * line, so a test can connect as soon as the object exists. The proxy's requests come back through
 * a file in its own temporary folder, which log() reads afresh on each call.
 */
#include "e2e/proxy_servers.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace {

// Starts a Python server and waits for the line it prints once it listens.
std::unique_ptr<RunningProgram> startServer(const std::vector<std::string>& argv, const std::string& ready)
{
    // These two variables are the server's whole environment, so proxy variables of the test run
    // do not reach it.
    auto server =
        std::make_unique<RunningProgram>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    const auto readyLine = [&] {
        const std::string& out = server->outputSoFar();
        const std::size_t start = out.find(ready);
        return start != std::string::npos && out.find('\n', start) != std::string::npos;
    };
    // A server that ends early stops the wait at once; the second readyLine() tells that case from
    // success.
    if (test_support::waitUntil([&] { return readyLine() || !server->running(); }, std::chrono::seconds(10))
        && readyLine())
        return server;
    // wait() kills a server still running after about a second and yields its error output for the
    // message.
    throw std::runtime_error(argv.back() + ": no \"" + ready + "\" line; " + server->wait(std::chrono::seconds(1)).err);
}

} // namespace

LoopbackProxy::LoopbackProxy(int port, const std::vector<std::string>& authSchemes) : port_(port)
{
    std::vector<std::string> argv = {"python3", KELVRA_SOURCE_DIR "/tests/support/connect_proxy.py",
                                     "--port",  std::to_string(port),
                                     "--log",   (dir_.path() / "proxy.log").string()};
    if (!authSchemes.empty()) {
        argv.push_back("--auth");
        argv.insert(argv.end(), authSchemes.begin(), authSchemes.end());
    }
    process_ = startServer(argv, "listening on " + std::to_string(port));
}

std::string LoopbackProxy::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackProxy::log() const
{
    std::ifstream in(dir_.path() / "proxy.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Without -u Python would buffer its output to a pipe, and the ready line could stay unseen until
// the wait gives up.
PlainHttpServer::PlainHttpServer(int port, const std::filesystem::path& folder)
    : port_(port), process_(startServer({"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                         folder.string(), std::to_string(port)},
                                        "Serving HTTP on 127.0.0.1 port " + std::to_string(port)))
{
}

std::string PlainHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}
