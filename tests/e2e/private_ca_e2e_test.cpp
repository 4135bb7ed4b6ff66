// A program built with a CA file (KELVRA_CA_FILE) trusts the authorities in
// it alone: here the test PKI's private authority, which the Wine prefixes
// do not trust. The other test programs are built without one on Windows,
// and trust the test authority through the prefix's store.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

fs::path privateCaProgram()
{
    const char* program = std::getenv("KELVRA_E2E_PRIVATE_CA_PROGRAM");
    if (!program || !*program) throw std::runtime_error("KELVRA_E2E_PRIVATE_CA_PROGRAM is not set");
    return program;
}

// A second test server, on the port after the first one's, with a web root
// and a certificate of its own: where a redirect leads.
class SecondServer {
public:
    explicit SecondServer(const std::string& certificate)
    {
        writeFile(root_.path() / ".certificate", certificate);
        const ProgramResult started =
            runProgram(command({"start", "--port", std::to_string(PORT), "--pki", KELVRA_TEST_PKI_DIR, "--root",
                                root_.path().string(), "--pidfile", pidFile()}),
                       {"PATH=/usr/bin:/bin"});
        if (started.status != 0) throw std::runtime_error("the second server did not start: " + started.err);
    }
    ~SecondServer() { runProgram(command({"stop", "--pidfile", pidFile()}), {"PATH=/usr/bin:/bin"}); }
    SecondServer(const SecondServer&) = delete;
    SecondServer& operator=(const SecondServer&) = delete;

    void serve(const std::string& urlPath, const std::string& body) const
    {
        fs::create_directories((root_.path() / urlPath.substr(1)).parent_path());
        writeFile(root_.path() / urlPath.substr(1), body);
    }
    // How many GETs of urlPath it answered.
    std::size_t asked(const std::string& urlPath) const
    {
        const fs::path log = root_.path() / "requests.log";
        const Lines requests = fs::exists(log) ? linesOf(readFile(log)) : Lines{};
        return std::count_if(requests.begin(), requests.end(), [&](const std::string& request) {
            return request.rfind("GET " + urlPath + "\t", 0) == 0;
        });
    }

    static constexpr int PORT = KELVRA_TEST_PORT + 1;
    // The mode of the first server's path that redirects it here.
    static std::string redirectHere() { return "redirect https://localhost:" + std::to_string(PORT) + "{path}.moved"; }

private:
    std::string pidFile() const { return (pidFolder_.path() / "server.pid").string(); }
    static std::vector<std::string> command(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {KELVRA_PYTHON, KELVRA_SOURCE_DIR "/tests/support/test_server.py"});
        return arguments;
    }

    TempDir root_;
    TempDir pidFolder_;
};

class PrivateCa : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        program.installJar("1.4.1", makeZip(10));
        serve("/launcher/latest.jar", newJar);
    }
    void TearDown() override { resetServer(); }

    ProgramResult runPrivateCaProgram() const
    {
        const fs::path own = privateCaProgram();
        return program.run(own, own.parent_path());
    }

    // The run updated to version, and started it.
    void expectUpdatedTo(const ProgramResult& result, const std::string& from, const std::string& to) const
    {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine(from, to), UPDATED, LAUNCH, BYE}));
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::exists(program.jar(to)) && readFile(program.jar(to)) == newJar) << to;
        EXPECT_EQ(program.loggedLaunch().rfind("started " + program.jarSeen(to) + " with ", 0), 0u)
            << program.loggedLaunch();
    }

    // The run could not check for updates, since it refused the server (at
    // the step its log names): it asked for no jar, and started the
    // installed one.
    void expectRefused(const ProgramResult& result, const std::string& what,
                       const std::string& step = "Failed to send HTTP request") const
    {
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE})) << what;
        EXPECT_EQ(linesOf(result.err), Lines({"ERROR: " + CHECK_FAILED, program.seeLogLine()})) << what;
        EXPECT_NE(program.logged("manifest").find("failed: " + step + ": "), std::string::npos)
            << what << ": " << program.logged("manifest");
        for (const std::string& request : requestLog())
            EXPECT_EQ(request.find("latest.jar"), std::string::npos) << what << ": " << request;
        EXPECT_EQ(program.loggedLaunch().rfind("started " + program.jarSeen("1.4.1") + " with ", 0), 0u)
            << what << ": " << program.loggedLaunch();
    }

    Bootstrapper program;
    const std::string newJar = makeZip(5000);
};

// From a server of the private authority, directly and after a redirect to
// another one; the program built without the file refuses that server.
TEST_F(PrivateCa, UpdatesFromServersOfItsAuthority)
{
    setCertificate("private-server");
    serve(MANIFEST_PATH, manifestOf({"1.4.2"}));
    expectRefused(program.run(), "the program without the file");

    expectUpdatedTo(runPrivateCaProgram(), "1.4.1", "1.4.2");

    const SecondServer second("private-server");
    second.serve(MANIFEST_PATH + ".moved", manifestOf({"1.4.3"}));
    setMode("/launcher/latest.json", SecondServer::redirectHere());
    expectUpdatedTo(runPrivateCaProgram(), "1.4.2", "1.4.3");
    EXPECT_EQ(second.asked("/launcher/latest.json.moved"), 1u);
}

// A server whose certificate the prefix's store trusts but the file does
// not, one of the private authority for another host, and a redirect to a
// server that the file does not trust: none is asked for the jar.
TEST_F(PrivateCa, RefusesServersItsAuthorityDidNotSign)
{
    serve(MANIFEST_PATH, manifestOf({"1.4.2"}));
    setCertificate("server");
    expectRefused(runPrivateCaProgram(), "the test authority");

    setCertificate("private-other-host");
    expectRefused(runPrivateCaProgram(), "another host's certificate");

    setCertificate("private-server");
    const SecondServer second("server");
    second.serve(MANIFEST_PATH + ".moved", manifestOf({"1.4.2"}));
    setMode("/launcher/latest.json", SecondServer::redirectHere());
    // libcurl tells a failure that follows a redirect's answer as one of receiving.
    expectRefused(runPrivateCaProgram(), "a redirect to the test authority's server",
                  program.windows() ? "Failed to send HTTP request" : "Failed to receive HTTP response");
    // WinHTTP has sent the request when its server is judged; libcurl
    // refuses the server in its handshake.
    EXPECT_EQ(second.asked("/launcher/latest.json.moved"), program.windows() ? 1u : 0u);

    // The control: the program built without the file follows the same
    // redirect from a server of the test authority, and reads the manifest
    // there.
    setCertificate("server");
    EXPECT_EQ(program.run().status, 0);
    EXPECT_EQ(program.logged("manifest"), "published v1.4.2; installed v1.4.1");
    EXPECT_EQ(second.asked("/launcher/latest.json.moved"), program.windows() ? 2u : 1u);
}

} // namespace
