// Servers that the proxy tests start for themselves on loopback, each running
// until dropped: the CONNECT proxy of tests/support, and a plain-http server
// of a folder (for configuration scripts).
#pragma once

#include "e2e/process.h"
#include "support/test_support.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class LoopbackProxy {
public:
    // authSchemes: what a CONNECT without credentials is asked for, with 407;
    // none: every CONNECT is tunnelled.
    explicit LoopbackProxy(int port, const std::vector<std::string>& authSchemes = {});
    // "127.0.0.1:<port>"
    std::string address() const;
    // One line per request so far: the request line, then each header, tab-separated.
    std::vector<std::string> log() const;

private:
    test_support::TempDir dir_;
    int port_;
    std::unique_ptr<RunningProgram> process_;
};

class PlainHttpServer {
public:
    PlainHttpServer(int port, const std::filesystem::path& folder);
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;

private:
    int port_;
    std::unique_ptr<RunningProgram> process_;
};
