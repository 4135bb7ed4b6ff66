// Helpers of the unit tests: temporary folders, small files and zip archives,
// and control of the loopback HTTPS test server through its web root.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);

// The names of the entries of a folder, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

// A valid zip archive holding one stored entry of payloadSize bytes.
std::string makeZip(std::size_t payloadSize = 16);

// A zip archive of these stored entries (name, content), in this order.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// An entry of a zip archive as a test makes it: stored or deflated, made by
// a Unix system with its mode where one is given, and with headers that name
// another method, CRC-32 or unpacked size than its own where a test needs
// them to lie.
struct ZipItem {
    std::string name;
    std::string content;
    bool deflated = false;
    std::uint32_t unixMode = 0; // e.g. 0100755; 0: made by no Unix system
    std::optional<std::uint16_t> method = std::nullopt;
    std::optional<std::uint32_t> crc = std::nullopt;
    std::optional<std::uint32_t> size = std::nullopt;
};

// A zip archive of these entries, in this order.
std::string makeZipOf(const std::vector<ZipItem>& items);

// A jar that -jar can start: a manifest naming kelvra.Main, and that class
// file, of classMajor's class file version (65: Java 21), padded to classSize.
std::string makeJar(std::size_t classSize = 16, int classMajor = 65);

// The SHA-256 digest of data, in lowercase hexadecimal.
std::string sha256Of(const std::string& data);

// Asks condition every 20 ms until it holds or the time is up: whether it held.
// For what another process does, whose end this one cannot wait for.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A file of the Linux file system as the test sees it (under Wine: on drive Z:).
std::filesystem::path linuxFile(const std::string& path);

// The folder the test server serves, as this program reaches it: the build's
// test server's, or the one KELVRA_TEST_WEBROOT names.
std::filesystem::path webRoot();

// The address of urlPath (e.g. "/launcher/latest.json") on the test server.
std::string serverUrl(const std::string& urlPath);

// Removes everything the server serves, its modes and its request log.
void resetServer();

// Serves this body at urlPath, with status 200 unless a mode (below) says otherwise.
void serve(const std::string& urlPath, const std::string& body);

// Makes the server answer urlPath in another way; "" restores the normal answer.
// Files are served with a strong ETag (from their content) and
// Last-Modified, and a single range ("Range: bytes=N-", "bytes=A-B" or
// "bytes=-N") is answered with 206 and those bytes (416 past the end) unless
// If-Range names another ETag or date. A mode is a script of steps per
// request, such as "head; body 60%" (the head, then 60 % of the body, then
// the connection closes), or the name of one, such as "cut-60"; both are
// listed atop support/test_server.py.
void setMode(const std::string& urlPath, const std::string& mode);

// Whether a "hang" of urlPath has come to its end.
bool hangEnded(const std::string& urlPath);

// The bytes the server sent of an "endless" answer before the client went
// away, once the server noticed (waiting up to a minute).
std::uint64_t endlessBytesSent(const std::string& urlPath);

// The certificate the server presents to new connections: a name of the test
// PKI (tests/support/make_pki.py), such as "private-server"; "" for its own,
// "server", signed by the test authority the tests trust.
void setCertificate(const std::string& name);

// While true, the server presents a certificate from an authority nobody trusts.
void setUntrusted(bool untrusted);

// While true, the server resets every new connection at once, like a network that is down.
void setDown(bool down);

// One line per request since the last reset: the method and path, then each
// request header as "Name: value", separated by tabs.
std::vector<std::string> requestLog();

// Forgets the requests sent with this user agent, such as those of the
// publishing tools, so that requestLog() holds the program's alone.
void forgetRequestsOf(const std::string& userAgent);

// A header of each GET of urlPath since the last reset, in order: its
// value, or "" where the request did not send it.
std::vector<std::string> headerSent(const std::string& urlPath, const std::string& header);

} // namespace test_support
