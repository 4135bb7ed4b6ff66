// The delta download over a byte stream that plays a file from memory as a
// server that answers single ranges does: the plan of real release pairs,
// and every way the delta can fail before or after its body started.
#include "transfer/delta_download.h"

#include "launcher/update/jar_check.h"
#include "support/memory_server.h"
#include "support/test_support.h"
#include "transfer/delta_plan.h"
#include "transfer/download_file.h"
#include "transfer/kept_part.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

const std::string ETAG = "\"release\"";

// The pairs tests/support/make_release_pairs.py made.
std::string pairJar(const std::string& pair, const std::string& which)
{
    return readFile(fs::path(KELVRA_RELEASE_PAIRS) / (pair + "-" + which + ".jar"));
}

class DeltaDownload : public ::testing::Test {
protected:
    // Installs `installed`, then downloads server's file by delta.
    Result<void> download(MemoryServer& server, const std::string& installed, const ResumablePart* part = nullptr)
    {
        writeFile(installedJar(), installed);
        JarCheck check(sha256Of(published), published.size());
        return downloadFile(deltaByteStream(server.stream(), installedJar(), published.size(), report), target(), check,
                            nullptr, part);
    }

    fs::path folder() const { return temp_.path(); }
    fs::path installedJar() const { return folder() / "installed.jar"; }
    fs::path target() const { return folder() / "next.jar"; }
    bool stored() const { return fs::exists(target()) && readFile(target()) == published; }

    std::string published;
    DeltaReport report;

private:
    TempDir temp_;
};

TEST_F(DeltaDownload, BuildsEachReleasePairByteForByte)
{
    // A few changed classes of a large jar with every timestamp new: its
    // directory and the changed data. The demo jar is smaller than the end
    // record's search, and nothing matches at another compression level:
    // the whole jar, no byte of it fetched twice.
    for (const char* pair : {"guava", "demo", "level"}) {
        const bool byDelta = std::string(pair) == "guava";
        published = pairJar(pair, "new");
        MemoryServer server(published, ETAG);
        ASSERT_TRUE(download(server, pairJar(pair, "old"))) << pair;
        EXPECT_TRUE(stored()) << pair;
        EXPECT_TRUE(report.built) << pair;
        EXPECT_EQ(report.fallback.empty(), byDelta) << pair << ": " << report.fallback;
        EXPECT_EQ(report.fetched, server.sent) << pair;
        EXPECT_EQ(report.requests, server.rangesAsked().size()) << pair;
        EXPECT_EQ(server.rangesAsked()[0], "bytes=-" + std::to_string(std::min(ZIP_TAIL_SIZE, published.size())))
            << pair;
        if (byDelta) {
            EXPECT_LE(server.sent * 10, published.size()) << pair;
            EXPECT_GT(report.reused * 100, published.size() * 80) << pair;
            EXPECT_LE(report.requests, 8u) << pair;
        } else {
            EXPECT_LE(server.sent, published.size()) << pair;
            EXPECT_GT(server.sent * 100, published.size() * 95) << pair;
            EXPECT_EQ(report.reused, 0u) << pair;
        }
    }
}

// An installed jar that cannot serve a delta asks for nothing of its own:
// the whole jar comes in one request, and the report says why no delta was
// tried.
TEST_F(DeltaDownload, AnInstalledJarThatCannotServeSaysWhyNoDeltaWasTried)
{
    published = pairJar("guava", "new");
    const struct {
        const char* what;
        std::optional<std::string> installed; // none: no file at all
        std::string why;                      // how the reason starts: then the system's words, or nothing
    } cases[] = {
        {"no file", std::nullopt, "the installed jar could not be read: " + installedJar().u8string() + ": error 2: "},
        {"no archive", std::string("not a zip archive"), "the installed jar's end record does not read"},
        {"an archive too small to save enough", makeZip(100),
         "the installed jar's entries hold 100 bytes, less than the 25% of the new jar's "
             + std::to_string(published.size()) + " bytes that a delta must save"},
    };
    for (const auto& c : cases) {
        fs::remove(installedJar());
        if (c.installed) writeFile(installedJar(), *c.installed);
        MemoryServer server(published, ETAG);
        JarCheck check(sha256Of(published), published.size());
        ASSERT_TRUE(downloadFile(deltaByteStream(server.stream(), installedJar(), published.size(), report), target(),
                                 check, nullptr))
            << c.what;
        EXPECT_TRUE(stored()) << c.what;
        EXPECT_FALSE(report.built) << c.what;
        EXPECT_EQ(report.notTried.rfind(c.why, 0), 0u) << c.what << ": " << report.notTried;
        EXPECT_EQ(server.rangesAsked(), std::vector<std::string>{""}) << c.what;
        fs::remove(target());
    }
}

TEST_F(DeltaDownload, ADirectoryThatLiesGetsTheWholeJar)
{
    const std::string good = pairJar("guava", "new");
    const auto byte = [&](std::size_t at) { return std::size_t{static_cast<unsigned char>(good[at])}; };
    const auto get16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    const std::size_t end = good.size() - 22;
    const std::size_t directory = get16(end + 16) | get16(end + 18) << 16;
    const std::vector<std::pair<const char*, std::size_t>> lies = {
        {"an offset outside the file", directory + 42 + 3},  // the first entry's offset's high byte
        {"a size past the end", directory + 20 + 3},         // its compressed size's high byte
        {"an entry count past the directory", end + 10 + 1}, // entries in all, high byte
    };
    for (const auto& [lie, at] : lies) {
        published = good;
        published[at] = '\x7f';
        MemoryServer server(published, ETAG);
        ASSERT_TRUE(download(server, pairJar("guava", "old"))) << lie;
        EXPECT_TRUE(stored()) << lie;
        EXPECT_FALSE(report.built) << lie;
        EXPECT_NE(report.fallback.find("does not read"), std::string::npos) << lie << ": " << report.fallback;
        EXPECT_EQ(server.rangesAsked().back(), "") << lie;
    }
    // Overlapping entries: the second entry's offset made the first's.
    published = good;
    const std::size_t second = directory + 46 + get16(directory + 28) + get16(directory + 30) + get16(directory + 32);
    published.replace(second + 42, 4, good.substr(directory + 42, 4));
    MemoryServer server(published, ETAG);
    ASSERT_TRUE(download(server, pairJar("guava", "old")));
    EXPECT_TRUE(stored());
    EXPECT_NE(report.fallback.find("directory does not read"), std::string::npos) << report.fallback;
}

TEST_F(DeltaDownload, AServerThatIgnoresRangesGetsAskedOnceMoreForTheWholeJar)
{
    published = pairJar("guava", "new");
    MemoryServer server(published, ETAG);
    server.rangesHonoured = false;
    ASSERT_TRUE(download(server, pairJar("guava", "old")));
    EXPECT_TRUE(stored());
    EXPECT_FALSE(report.built);
    EXPECT_EQ(report.fallback, "The delta download failed: the server answered 200 to a range request");
    EXPECT_EQ(server.rangesAsked().size(), 2u);
}

TEST_F(DeltaDownload, AnAnswerOtherThanTheRangeAskedEndsTheDeltaOnceItBegan)
{
    published = pairJar("guava", "new");
    const std::vector<std::pair<const char*, std::function<void(MemoryServer::Answer&)>>> faults = {
        {"another range",
         [](MemoryServer::Answer& a) { a.head.contentRange = "bytes 0-99/" + std::to_string(a.body.size()); }},
        {"no range", [](MemoryServer::Answer& a) { a.head.status = 200; }},
        {"another total", [](MemoryServer::Answer& a) { a.head.contentRange += "0"; }},
        {"more than asked", [](MemoryServer::Answer& a) { a.body += "x"; }},
    };
    for (const auto& [fault, change] : faults) {
        MemoryServer server(published, ETAG);
        server.alter = [&, change = change](std::size_t request, MemoryServer::Answer& answer) {
            if (request == 2) change(answer);
        };
        const Result<void> result = download(server, pairJar("guava", "old"));
        ASSERT_FALSE(result) << fault;
        EXPECT_TRUE(report.built) << fault;
        EXPECT_EQ(result.failure().step, "The delta download failed") << fault;
        EXPECT_FALSE(fs::exists(target())) << fault;
    }
}

TEST_F(DeltaDownload, AReusedEntryWhoseBytesDifferIsCaughtByTheDigest)
{
    published = pairJar("guava", "new");
    std::string installed = pairJar("guava", "old");
    // A byte in the middle of the largest entry's data; its directory still says the same.
    const auto end = readZipEnd(installed, installed.size());
    ASSERT_TRUE(end);
    const auto entries = readZipDirectory(installed.substr(end->directoryOffset, end->directorySize), *end);
    ASSERT_TRUE(entries);
    const ZipEntry& largest =
        *std::max_element(entries->begin(), entries->end(),
                          [](const ZipEntry& a, const ZipEntry& b) { return a.compressedSize < b.compressedSize; });
    installed[largest.offset + localHeaderSize(largest) + largest.compressedSize / 2] ^= 0x20;
    MemoryServer server(published, ETAG);
    const Result<void> result = download(server, installed);
    ASSERT_FALSE(result);
    EXPECT_TRUE(report.built);
    EXPECT_NE(result.failure().step.find("the jar's SHA-256 is"), std::string::npos) << result.failure().step;
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(DeltaDownload, ACutDeltaIsContinuedFromItsKeptPart)
{
    published = pairJar("guava", "new");
    const ResumablePart part{folder() / "next.jar.part", "owner\n"};
    MemoryServer cut(published, ETAG);
    // The first range of the entries, cut midway.
    cut.alter = [](std::size_t request, MemoryServer::Answer& answer) {
        if (request == 2) answer.cutAt = answer.body.size() / 2;
    };
    ASSERT_FALSE(download(cut, pairJar("guava", "old"), &part));
    ASSERT_TRUE(fs::exists(part.part));
    const std::uint64_t kept = fs::file_size(part.part);
    ASSERT_GT(kept, 0u);

    MemoryServer rest(published, ETAG);
    ASSERT_TRUE(download(rest, pairJar("guava", "old"), &part));
    EXPECT_TRUE(stored());
    EXPECT_TRUE(report.built);
    // Beyond the directory's two ranges, only what follows the kept part.
    for (std::size_t i = 2; i < rest.requests.size(); ++i) {
        ASSERT_TRUE(rest.requests[i].range) << i;
        EXPECT_FALSE(rest.requests[i].range->suffix) << rest.rangesAsked()[i];
        EXPECT_GE(rest.requests[i].range->first, kept) << rest.rangesAsked()[i];
    }
    EXPECT_LT(report.fetched * 10, published.size());
}

// A delta that fails once its body began leaves its part to the whole
// download that follows only when its connection was cut: what it built
// from a directory that lies, before an answer it refused, or from an
// installed jar that could not be read is not continued. The whole jar then
// comes from its first byte, and is stored.
TEST_F(DeltaDownload, OnlyACutDeltaLeavesItsPartToTheWholeDownload)
{
    published = pairJar("guava", "new");
    // The directory's first range (the second request) starts with the
    // first entry's header, whose local header the delta rebuilds first;
    // the third request is the first range of the entries.
    const auto end = readZipEnd(published, published.size());
    ASSERT_TRUE(end);
    ASSERT_LT(end->directoryOffset, published.size() - ZIP_TAIL_SIZE);
    using Answer = MemoryServer::Answer;
    const auto lie = [](std::size_t request, Answer& answer) {
        if (request == 1) answer.body[16] ^= 0x01; // its CRC-32
    };
    const auto answered200 = [](std::size_t request, Answer& answer) {
        if (request == 2) answer.head.status = 200;
    };
    const struct {
        const char* what;
        std::function<void(std::size_t request, Answer& answer)> alter;
        bool cut;
    } cases[] = {
        {"a directory with one CRC changed", lie, false},
        {"a directory with one CRC changed, then a closed range answered 200",
         [&](std::size_t request, Answer& answer) {
             lie(request, answer);
             answered200(request, answer);
         },
         false},
        {"a closed range answered 200", answered200, false},
        {"an installed jar that cannot be read to its end",
         [this](std::size_t request, Answer&) {
             if (request == 0) fs::resize_file(installedJar(), fs::file_size(installedJar()) / 2);
         },
         false},
        {"a cut connection",
         [](std::size_t request, Answer& answer) {
             if (request == 2) answer.cutAt = answer.body.size() / 2;
         },
         true},
    };
    const ResumablePart part{folder() / "next.jar.part", "owner\n"};
    for (const auto& c : cases) {
        MemoryServer delta(published, ETAG);
        delta.alter = c.alter;
        ASSERT_FALSE(download(delta, pairJar("guava", "old"), &part)) << c.what;
        EXPECT_TRUE(report.built) << c.what;
        EXPECT_EQ(fs::exists(part.part), c.cut) << c.what;
        EXPECT_EQ(fs::exists(partRecordPath(part.part)), c.cut) << c.what;
        const std::uint64_t kept = c.cut ? fs::file_size(part.part) : 0;
        EXPECT_EQ(kept > 0, c.cut) << c.what;

        // The whole jar, as the launcher asks for it after a failed delta.
        MemoryServer server(published, ETAG);
        JarCheck check(sha256Of(published), published.size());
        const Result<void> fallback = downloadFile(server.stream(), target(), check, nullptr, &part);
        EXPECT_TRUE(fallback) << c.what << ": " << describe(fallback.failure());
        EXPECT_TRUE(stored()) << c.what;
        EXPECT_EQ(server.rangesAsked(), std::vector<std::string>{c.cut ? "bytes=" + std::to_string(kept) + "-" : ""})
            << c.what;
        for (const fs::path& file : {target(), part.part, partRecordPath(part.part)}) fs::remove(file);
    }
}

} // namespace
