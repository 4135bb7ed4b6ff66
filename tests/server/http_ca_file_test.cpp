// A transfer whose options name a CA file trusts the authorities in it
// alone, on both platforms. The test PKI's private authority is one that
// neither the tests' Wine prefix nor the loopback programs trust otherwise.
#include "platform/http.h"

#include "launcher/release/update_server.h"

#include "support/http_step.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace test_support;

// A file of the test PKI, as this program names it.
std::string pkiFile(const std::string& name)
{
    return linuxFile(KELVRA_TEST_PKI_DIR "/" + name).u8string();
}

HttpOptions trusting(const std::string& caFile)
{
    HttpOptions options = updateServerOptions();
    options.caFile = caFile;
    return options;
}

// What a GET of latest.json came to: its body, or the step it failed at
// and why.
struct Outcome {
    std::string body;
    std::optional<HttpStep> failed;
    std::string cause;
};

class BodyText : public BodySink {
public:
    bool begin(const HttpResponse&) override { return touched = true; }
    bool write(const char* data, std::size_t size) override
    {
        text.append(data, size);
        return true;
    }
    bool touched = false;
    std::string text;
};

class HttpCaFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        serve("/launcher/latest.json", "published");
    }
    void TearDown() override { resetServer(); }

    // A refused server gives nothing of its answer to the sink.
    static Outcome fetch(const HttpOptions& options, const std::string& urlPath = "/launcher/latest.json")
    {
        BodyText sink;
        try {
            httpStream(serverUrl(urlPath), options, sink);
        } catch (const HttpError& error) {
            EXPECT_FALSE(sink.touched) << error.cause();
            return {"", error.step(), error.cause()};
        }
        return {sink.text, std::nullopt, ""};
    }
};

TEST_F(HttpCaFile, TrustsItsAuthoritiesAloneForTheirHost)
{
    const HttpOptions options = trusting(pkiFile("private-ca.pem"));
    const struct {
        const char* certificate;
        bool trusted;
    } cases[] = {
        {"private-server", true},      // localhost, signed by the file's authority
        {"server", false},             // signed by the authority the tests trust otherwise
        {"private-other-host", false}, // signed by the file's authority, for another host
        {"untrusted-server", false},   // signed by an authority nobody trusts
    };
    for (const auto& c : cases) {
        setCertificate(c.certificate);
        const Outcome outcome = fetch(options);
        if (c.trusted) {
            EXPECT_EQ(outcome.body, "published") << c.certificate << ": " << outcome.cause;
        } else {
            EXPECT_EQ(outcome.failed, HttpStep::Send) << c.certificate << ": " << outcome.cause;
        }
    }
    // Without the file the tests' authority is trusted, and the private one is not.
    setCertificate("server");
    EXPECT_EQ(fetch(updateServerOptions()).body, "published");
    setCertificate("private-server");
    EXPECT_EQ(fetch(updateServerOptions()).failed, HttpStep::Send);
}

TEST_F(HttpCaFile, TrustsEachAuthorityOfTheFile)
{
    const TempDir folder;
    const fs::path bundle = folder.path() / "bundle.pem";
    writeFile(bundle, "# the tests' authority\n" + readFile(linuxFile(KELVRA_TEST_PKI_DIR "/ca.pem"))
                          + "\n# the private one\n" + readFile(linuxFile(KELVRA_TEST_PKI_DIR "/private-ca.pem")));
    const HttpOptions options = trusting(bundle.u8string());
    for (const char* certificate : {"server", "private-server"}) {
        setCertificate(certificate);
        EXPECT_EQ(fetch(options).body, "published") << certificate << ": " << fetch(options).cause;
    }
    setCertificate("untrusted-server");
    EXPECT_EQ(fetch(options).failed, HttpStep::Send);
}

// A file that cannot be read, or holds no certificate that parses, fails
// every transfer: nothing falls back to the system's authorities, which
// trust the tests' own.
TEST_F(HttpCaFile, AFileThatCannotBeUsedFailsEveryTransfer)
{
    const TempDir folder;
    const std::string privateCa = readFile(linuxFile(KELVRA_TEST_PKI_DIR "/private-ca.pem"));
    const struct {
        const char* name;
        std::optional<std::string> content;
    } cases[] = {
        {"missing.pem", std::nullopt},
        {"empty.pem", std::string()},
        {"text.pem", std::string("not a certificate\n")},
        {"broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n"},
        {"unended.pem", privateCa.substr(0, privateCa.find("-----END"))},
    };
    for (const auto& c : cases) {
        const fs::path file = folder.path() / c.name;
        if (c.content) writeFile(file, *c.content);
        for (const char* certificate : {"server", "private-server"}) {
            setCertificate(certificate);
            const Outcome outcome = fetch(trusting(file.u8string()));
            EXPECT_EQ(outcome.failed, HttpStep::Send) << c.name << ", " << certificate << ": " << outcome.body;
            EXPECT_NE(outcome.cause.find(c.name), std::string::npos) << outcome.cause;
        }
    }
}

// Redirects are followed to https only, up to ten of them; each server
// checked against the file (the end-to-end runs send one to a server it
// does not trust).
TEST_F(HttpCaFile, FollowsRedirectsToHttpsOnlyUpToTen)
{
    const HttpOptions options = trusting(pkiFile("private-ca.pem"));
    setCertificate("private-server");
    serve("/launcher/latest.json.moved", "moved");
    for (const char* mode : {"redirect-https", "redirect-no-scheme", "redirect-path", "redirect-relative"}) {
        setMode("/launcher/latest.json", mode);
        const Outcome outcome = fetch(options);
        EXPECT_EQ(outcome.body, "moved") << mode << ": " << outcome.cause;
    }
    setMode("/launcher/latest.json", "redirect-http");
    EXPECT_EQ(fetch(options).failed, HttpStep::Receive);

    // A chain of redirects, /hop, /hop.moved, /hop.moved.moved and so on.
    std::string last = "/hop";
    for (int redirects = 1; redirects <= 11; ++redirects) {
        setMode(last, "redirect-https");
        last += ".moved";
        serve(last, "the end");
        const Outcome outcome = fetch(options, "/hop");
        if (redirects <= 10) {
            EXPECT_EQ(outcome.body, "the end") << redirects << ": " << outcome.cause;
        } else {
            EXPECT_EQ(outcome.failed, HttpStep::Receive) << redirects;
        }
    }
}

} // namespace
