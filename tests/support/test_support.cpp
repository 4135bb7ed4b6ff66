/*
 * Builds test inputs in memory (digests, zip archives, jars) and steers a loopback HTTPS server
 * through plain files in its web root. A body lies at the path of its URL, with files such as
 * ".mode" beside it, while settings of the whole server are dot-files at the root. What the server
 * did comes back the same way, from "requests.log" and its ".hung" and ".sent" records. The folder
 * is thus the state that the server functions share, and a setting lasts until it is undone or
 * resetServer() empties the folder. Archives go through makeZipOf(), which writes the local
 * records first and the central directory after them.
 */
#include "support/test_support.h"

#include "platform/sha256.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace test_support {

namespace {

#ifdef _WIN32
// Under Wine the Linux root, where the server's web root is, is drive Z:.
const char* const webRootDrive = "Z:";
#else
const char* const webRootDrive = "";
#endif

fs::path servedFile(const std::string& urlPath)
{
    // relative_path() drops the leading slash. With it, the right side would count as rooted and
    // replace the web root's own path instead of extending it.
    return webRoot() / fs::u8path(urlPath).relative_path();
}

fs::path modeFile(const std::string& urlPath)
{
    fs::path file = servedFile(urlPath);
    // += adds to the file name without a separator, so "/a.jar" gets "a.jar.mode" beside it, not a
    // file in a folder "a.jar".
    file += ".mode";
    return file;
}

void removeFile(const fs::path& file)
{
    std::error_code error;
    // A file that isn't there is no error for this overload, so a setting may be switched off that
    // was never on.
    fs::remove(file, error);
    if (error) {
        throw std::runtime_error("cannot remove " + file.u8string() + ": " + error.message());
    }
}

std::uint32_t crc32(const std::string& data)
{
    // The table is built at the first call and kept. Each entry is the CRC of one byte, worked out
    // lowest bit first with the reversed polynomial, so the loop below takes a byte per step
    // instead of a bit.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            std::uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            }
            entries[i] = value;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Appends value as `bytes` little-endian bytes, as zip records store numbers.
void putLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // The lowest byte goes first: 0x04034B50 in 4 bytes becomes 50 4B 03 04, the "PK" that
        // opens a zip. Bits beyond the asked bytes are dropped.
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The entry's data as the archive holds it: stored, or raw deflate.
std::string dataOf(const ZipItem& item)
{
    if (!item.deflated) return item.content;
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate, without the zlib header and trailer, which a
    // zip entry must not have.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the output can take, so that the single deflate() call
    // with Z_FINISH has room to end the stream. The string is cut to the real length afterwards.
    std::string data(deflateBound(&stream, static_cast<uLong>(item.content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(item.content.data()));
    stream.avail_in = static_cast<uInt>(item.content.size());
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = static_cast<uInt>(data.size());
    deflate(&stream, Z_FINISH);
    data.resize(stream.total_out);
    deflateEnd(&stream);
    return data;
}

// The fields the local header and the central directory entry share, from
// "version needed" to the extra field length.
std::string entryFields(const ZipItem& item, const std::string& data)
{
    std::string fields;
    putLe(fields, item.deflated ? 20 : 10, 2); // version needed: 2.0 deflate, 1.0 stored
    putLe(fields, 0, 2);                       // flags
    // An override counts when it is present, not when it is nonzero, so a test can claim method 0
    // or a CRC of 0. It changes the header alone: the data stays as `deflated` made it.
    putLe(fields, item.method ? *item.method : item.deflated ? 8 : 0, 2);
    putLe(fields, 0, 2);            // time 00:00:00
    putLe(fields, (1 << 5) | 1, 2); // date 1980-01-01
    putLe(fields, item.crc ? *item.crc : crc32(item.content), 4);
    // The packed size has no override. It is the true length of the data, by which a reader finds
    // where the entry ends.
    putLe(fields, static_cast<std::uint32_t>(data.size()), 4);
    putLe(fields, item.size ? *item.size : static_cast<std::uint32_t>(item.content.size()), 4);
    putLe(fields, static_cast<std::uint32_t>(item.name.size()), 2);
    putLe(fields, 0, 2); // extra field length
    return fields;
}

} // namespace

std::string sha256Of(const std::string& data)
{
    Sha256 sha;
    sha.update(data.data(), data.size());
    return sha.hexDigest();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // The steady clock keeps the wait right when the system time is changed. The condition is
    // asked before the deadline is looked at, so one that already holds succeeds even with a
    // timeout of 0.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

fs::path webRoot()
{
    // A test beside a server of its own is told that server's folder.
    const char* own = std::getenv("KELVRA_TEST_WEBROOT");
    // A variable that is set but empty counts as not set, and the folder fixed at build time is
    // used.
    return linuxFile(own && *own ? own : KELVRA_TEST_WEBROOT);
}

fs::path linuxFile(const std::string& path)
{
    return fs::u8path(std::string(webRootDrive) + path);
}

TempDir::TempDir()
{
    static std::mt19937_64 random{std::random_device{}()};
    do {
        // create_directory() returns false for a folder that already exists, so a name in use
        // leads to another draw and no two objects share a folder. Other failures throw.
        path_ = fs::temp_directory_path() / ("kelvra-test-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Errors are dropped because an exception leaving a destructor would end the test program. A
    // file that can't be removed stays behind.
    fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.u8string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& content)
{
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check flushes the buffer, so a write that fails only then still shows in
    // the stream's state.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.u8string());
    }
}

std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().u8string());
    // A directory iterator gives its entries in no set order; sorting lets a test compare the
    // whole list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string makeZipOf(const std::vector<ZipItem>& items)
{
    std::string zip;
    std::string directory;
    for (const ZipItem& item : items) {
        const std::string data = dataOf(item);
        const std::string fields = entryFields(item, data);
        // Taken before the entry is appended, this is where its local header starts. After a first
        // stored entry named "a" with 3 bytes of content, it is 30 + 1 + 3 = 34.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        putLe(zip, 0x04034B50, 4); // local file header
        zip += fields + item.name + data;

        putLe(directory, 0x02014B50, 4);                 // central directory entry
        // The high byte names the system and the low byte the version: 0x31E is 3 (Unix) and 30
        // (3.0). Without the Unix mark a reader has no reason to take the attributes below as a
        // mode.
        putLe(directory, item.unixMode ? 0x31E : 20, 2); // made by: Unix, version 3.0; or version 2.0
        // The same bytes as in the local header, so a method, CRC or size that lies does so alike
        // in both places.
        directory += fields;
        putLe(directory, 0, 2);                   // comment length
        putLe(directory, 0, 2);                   // disk number
        putLe(directory, 0, 2);                   // internal attributes
        // A Unix mode sits in the upper 16 bits: 0100755 is 0x81ED and is stored as 0x81ED0000.
        putLe(directory, item.unixMode << 16, 4); // external attributes
        putLe(directory, offset, 4);              // offset of the local header
        directory += item.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;

    const auto count = static_cast<std::uint32_t>(items.size());
    putLe(zip, 0x06054B50, 4); // end of central directory
    putLe(zip, 0, 2);          // this disk
    putLe(zip, 0, 2);          // disk of the central directory
    putLe(zip, count, 2);      // entries on this disk
    putLe(zip, count, 2);      // entries in all
    putLe(zip, static_cast<std::uint32_t>(directory.size()), 4);
    putLe(zip, directoryOffset, 4);
    putLe(zip, 0, 2); // comment length
    return zip;
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<ZipItem> items;
    for (const auto& [name, content] : entries) items.push_back({name, content});
    return makeZipOf(items);
}

std::string makeZip(std::size_t payloadSize)
{
    std::string payload(payloadSize, '\0');
    for (std::size_t i = 0; i < payloadSize; ++i) {
        // The letters a to w repeat every 23 bytes. As 23 divides no power of two, blocks of such
        // a size don't repeat: byte 0 is 'a', byte 1024 is 'm' (1024 % 23 = 12).
        payload[i] = static_cast<char>('a' + i % 23);
    }
    return makeZip({{"payload.bin", payload}});
}

std::string makeJar(std::size_t classSize, int classMajor)
{
    // The length is given because the text holds zero bytes, at the first of which it would
    // otherwise end. The seven bytes are the magic number, the minor version and the high byte of
    // the major version; classMajor adds the low one. The result is thus at least 8 bytes long,
    // even for a smaller classSize.
    std::string classFile("\xCA\xFE\xBA\xBE\0\0\0", 7);
    classFile += static_cast<char>(classMajor);
    for (std::size_t i = classFile.size(); i < classSize; ++i) {
        classFile += static_cast<char>('a' + i % 23);
    }
    return makeZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: kelvra.Main\r\n\r\n"},
                    {"kelvra/Main.class", classFile}});
}

std::string serverUrl(const std::string& urlPath)
{
    return "https://localhost:" + std::to_string(KELVRA_TEST_PORT) + urlPath;
}

void resetServer()
{
    const fs::path root = webRoot();
    // The folder must exist before it is iterated. Only its entries are removed, the dot-files
    // among them, so the certificate and "down" settings go back to normal too.
    fs::create_directories(root);
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        fs::remove_all(entry.path());
    }
}

void serve(const std::string& urlPath, const std::string& body)
{
    writeFile(servedFile(urlPath), body);
}

void setMode(const std::string& urlPath, const std::string& mode)
{
    if (mode.empty()) {
        removeFile(modeFile(urlPath));
    } else {
        writeFile(modeFile(urlPath), mode);
    }
}

bool hangEnded(const std::string& urlPath)
{
    fs::path record = servedFile(urlPath);
    record += ".hung";
    return fs::exists(record);
}

std::uint64_t endlessBytesSent(const std::string& urlPath)
{
    fs::path record = servedFile(urlPath);
    record += ".sent";
    // The result of the wait isn't needed: if the record never comes, readFile() throws and the
    // test fails there.
    waitUntil([&] { return fs::exists(record); }, std::chrono::minutes(1));
    return std::stoull(readFile(record));
}

namespace {

void setFlag(const char* name, bool on)
{
    const fs::path flag = webRoot() / name;
    if (on) {
        // The file's presence is the flag; its content stays empty.
        writeFile(flag, "");
    } else {
        removeFile(flag);
    }
}

} // namespace

void setCertificate(const std::string& name)
{
    if (name.empty()) {
        removeFile(webRoot() / ".certificate");
    } else {
        writeFile(webRoot() / ".certificate", name);
    }
}

void setUntrusted(bool untrusted)
{
    // Both functions write the same file, so setUntrusted(false) also undoes a certificate that
    // setCertificate() chose.
    setCertificate(untrusted ? "untrusted-server" : "");
}

void setDown(bool down)
{
    setFlag(".down", down);
}

std::vector<std::string> requestLog()
{
    // A log that doesn't exist yet reads as no lines, which means no requests.
    std::ifstream in(webRoot() / "requests.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void forgetRequestsOf(const std::string& userAgent)
{
    std::string kept;
    for (const std::string& request : requestLog())
        if (request.find("\tUser-Agent: " + userAgent) == std::string::npos) kept += request + "\n";
    if (fs::exists(webRoot() / "requests.log")) writeFile(webRoot() / "requests.log", kept);
}

std::vector<std::string> headerSent(const std::string& urlPath, const std::string& header)
{
    std::vector<std::string> values;
    for (const std::string& request : requestLog()) {
        // rfind() from position 0 tests whether the line starts with this text. The tab after the
        // path keeps "/a" from matching "/a.jar".
        if (request.rfind("GET " + urlPath + "\t", 0) != 0) continue;
        const auto at = request.find("\t" + header + ": ");
        // The 3 are the tab, the colon and the space: with the tab at 10, the value of "Range"
        // starts at 10 + 5 + 3 = 18. When the header is absent, this number is not used.
        const auto start = at + header.size() + 3;
        // The last header has no tab after it. The length then comes out huge, and substr() stops
        // at the end of the line.
        values.push_back(at == std::string::npos ? "" : request.substr(start, request.find('\t', start) - start));
    }
    return values;
}

} // namespace test_support
