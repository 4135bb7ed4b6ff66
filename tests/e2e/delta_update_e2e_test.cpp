// Whole runs that update a large jar by delta: the installed release's
// bytes plus single ranges of the published one give the published jar byte
// for byte; a delta cut off is continued by the next run; every failure of
// the delta ends with the whole jar, or, when that fails too, with the
// installed one as it was. The pairs are tests/support/make_release_pairs.py's.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/proxy_servers.h"
#include "e2e/publish_tool.h"
#include "e2e/served_release.h"
#include "transfer/zip_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

std::string pairJar(const std::string& which)
{
    return readFile(fs::path(KELVRA_RELEASE_PAIRS) / ("guava-" + which + ".jar"));
}

// The jar with one byte changed in the middle of its largest entry's data
// (stored right after a local header without extra field), its directory
// unchanged.
std::string withAlteredEntry(std::string jar)
{
    const auto end = readZipEnd(jar, jar.size());
    const auto entries =
        end ? readZipDirectory(jar.substr(end->directoryOffset, end->directorySize), *end) : std::nullopt;
    if (!entries) throw std::runtime_error("the jar's directory does not read");
    const ZipEntry* largest = &entries->front();
    for (const ZipEntry& entry : *entries)
        if (entry.compressedSize > largest->compressedSize) largest = &entry;
    jar[largest->offset + localHeaderSize(*largest) + largest->compressedSize / 2] ^= 0x01;
    return jar;
}

// The jar with its directory's first entry's CRC-32 changed: the entry
// whose local header a delta rebuilds first.
std::string withLyingDirectory(std::string jar)
{
    const auto end = readZipEnd(jar, jar.size());
    if (!end) throw std::runtime_error("the jar's end record does not read");
    jar[end->directoryOffset + 16] ^= 0x01;
    return jar;
}

// Where the publishing tool puts the jar of 1.4.2, which the program fetches.
const std::string DELTA_JAR_PATH = releaseJarPath("1.4.2");

class DeltaUpdateRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetServer();
        program.installJar("1.4.1", oldJar);
        const fs::path file = temp.path() / "launcher.jar";
        writeFile(file, newJar);
        const auto result = publishLauncher(file, "1.4.2", webRoot());
        ASSERT_EQ(result.status, 0) << result.err;
    }
    void TearDown() override { resetServer(); }

    // The bytes the ranges asked for, from the server's log.
    std::uint64_t bytesAsked() const
    {
        std::uint64_t asked = 0;
        const std::regex span("bytes=(\\d*)-(\\d*)");
        for (const std::string& range : headerSent(DELTA_JAR_PATH, "Range")) {
            std::smatch match;
            if (!std::regex_match(range, match, span)) return newJar.size() + asked; // the whole jar
            if (match[1].length() == 0)
                asked += std::stoull(match[2]);
            else
                asked += (match[2].length() ? std::stoull(match[2]) + 1 : newJar.size()) - std::stoull(match[1]);
        }
        return asked;
    }

    // The text of the run log's last "delta" line; "" when there is none.
    std::string deltaLogged() const { return deltaLogged(program); }
    static std::string deltaLogged(const Bootstrapper& run)
    {
        std::string found;
        for (const std::string& line : linesOf(readFile(run.installDir() / "bootstrapper.log"))) {
            const auto at = line.find(" delta: ");
            if (at != std::string::npos) found = line.substr(at + 8);
        }
        return found;
    }

    void expectUpdated(const ProgramResult& result) const { expectUpdated(program, result); }
    void expectUpdated(const Bootstrapper& run, const ProgramResult& result) const
    {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), UPDATED, LAUNCH, BYE}));
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(readFile(run.jar("1.4.2")) == newJar);
        for (const std::string& name : run.installedFiles()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }

    Bootstrapper program;
    TempDir temp;
    const std::string oldJar = pairJar("old");
    const std::string newJar = pairJar("new");
};

TEST_F(DeltaUpdateRun, BuildsTheSameJarFromTheInstalledOneAndAFewRanges)
{
    expectUpdated(program.run());
    const Lines ranges = headerSent(DELTA_JAR_PATH, "Range");
    ASSERT_GE(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "bytes=-" + std::to_string(ZIP_TAIL_SIZE));
    for (const std::string& range : ranges) EXPECT_NE(range, "");
    EXPECT_LE(bytesAsked() * 10, newJar.size());

    std::smatch figures;
    const std::string logged = deltaLogged();
    ASSERT_TRUE(std::regex_match(
        logged, figures,
        std::regex("reused (\\d+) of (\\d+) bytes from v1\\.4\\.1, fetched (\\d+) bytes in (\\d+) requests")))
        << logged;
    EXPECT_EQ(std::stoull(figures[2]), newJar.size());
    EXPECT_EQ(std::stoull(figures[3]), bytesAsked());
    EXPECT_EQ(std::stoull(figures[4]), ranges.size());
    EXPECT_GT(std::stoull(figures[1]) * 10, newJar.size() * 8);
    EXPECT_EQ(program.launches(1).at(0).at(2), program.jarSeen("1.4.2"));
}

TEST_F(DeltaUpdateRun, GoesThroughTheProxyAsAnyRequest)
{
    // A user of the proxy tests' own, whose Windows settings name a proxy.
    Bootstrapper proxied{"proxied"};
    fs::remove_all(proxied.installDir());
    proxied.installJar("1.4.1", oldJar);
    const LoopbackProxy proxy(KELVRA_TEST_PORT + 1);
    const unsigned manualProxy = 2;
    if (proxied.windows())
        proxied.setProxySettings({manualProxy, proxy.address()});
    else
        proxied.setEnvironment("https_proxy", "http://" + proxy.address());
    expectUpdated(proxied, proxied.run());
    // Every request, the manifest's and each range, through a tunnel of the
    // proxy (the test server closes each connection after its answer).
    // (Through a tunnel, WinHTTP names the whole address in its request line.)
    const Lines requests = requestLog();
    EXPECT_GE(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& line) { return line.find("\tRange: bytes=") != std::string::npos; }),
              3);
    EXPECT_EQ(proxy.log().size(), requests.size());
    EXPECT_EQ(deltaLogged(proxied).rfind("reused ", 0), 0u) << deltaLogged(proxied);
}

TEST_F(DeltaUpdateRun, ACutDeltaIsContinuedByTheNextRun)
{
    // The directory's two ranges come whole, every answer after them is cut.
    setMode(DELTA_JAR_PATH, "cut-from-3");
    const auto cut = program.run();
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(linesOf(cut.out), Lines({START, REAP, updateLine("1.4.1", "1.4.2"), LAUNCH, BYE}));
    EXPECT_EQ(linesOf(cut.err), program.errorLines({UPDATE_FAILED}));
    EXPECT_TRUE(readFile(program.jar("1.4.1")) == oldJar);
    const fs::path part = program.installDir() / "kelvralauncher_1.4.2.jar.part";
    ASSERT_TRUE(fs::exists(part));
    const std::uint64_t kept = fs::file_size(part);
    EXPECT_GT(kept, 0u);

    resetServer();
    SetUp();
    expectUpdated(program.run());
    const Lines ranges = headerSent(DELTA_JAR_PATH, "Range");
    for (std::size_t i = 2; i < ranges.size(); ++i) EXPECT_GE(std::stoull(ranges[i].substr(6)), kept) << ranges[i];
    EXPECT_EQ(deltaLogged().rfind("reused ", 0), 0u) << deltaLogged();
}

TEST_F(DeltaUpdateRun, EveryFailureOfTheDeltaFallsBackToTheWholeJar)
{
    // A server that ignores ranges, and an installed jar whose bytes are not
    // what its directory says: the whole jar, with no line more.
    setMode(DELTA_JAR_PATH, "no-range");
    expectUpdated(program.run());
    EXPECT_NE(deltaLogged().find("answered 200 to a range request"), std::string::npos) << deltaLogged();

    fs::remove(program.jar("1.4.2"));
    SetUp();
    program.installJar("1.4.1", withAlteredEntry(oldJar));
    expectUpdated(program.run());
    EXPECT_EQ(deltaLogged().rfind("fell back to the whole jar: the jar's SHA-256 is ", 0), 0u) << deltaLogged();
    EXPECT_EQ(headerSent(DELTA_JAR_PATH, "Range").back(), "");

    // Every answer cut: the installed jar stays as it was, and starts.
    fs::remove(program.jar("1.4.2"));
    SetUp();
    setMode(DELTA_JAR_PATH, "cut");
    const auto failed = program.run();
    EXPECT_EQ(failed.status, 0) << failed.err;
    EXPECT_EQ(linesOf(failed.err), program.errorLines({UPDATE_FAILED}));
    EXPECT_TRUE(readFile(program.jar("1.4.1")) == oldJar);
    EXPECT_EQ(program.launches(3).at(2).at(2), program.jarSeen("1.4.1"));
}

// Windows: an installed jar that another program holds without sharing, not
// even its reading, is waited for as any held file (5 s in the test build),
// saying so past 2 s: let go meanwhile, it serves the delta; held past the
// limit, the whole jar comes, and the log says why no delta was tried.
TEST_F(DeltaUpdateRun, AHeldInstalledJarIsWaitedForBeforeTheDeltaGivesUp)
{
    if (!program.windows()) GTEST_SKIP() << "files are not held on Linux";
    const std::string installed = "kelvralauncher_1.4.1.jar";
    const std::string waiting = "Waiting for another program to release " + installed + "...";
    const Lines updated = {START, REAP, updateLine("1.4.1", "1.4.2"), waiting, UPDATED, LAUNCH, BYE};
    {
        auto holder = program.holdLikeAScanner(program.installDir(), {installed}, 60s, 60s, false);
        const auto running = program.start();
        EXPECT_TRUE(waitUntil([&] { return running->outputSoFar().find(waiting) != std::string::npos; }, 60s))
            << running->outputSoFar();
        holder.reset(); // it lets go
        const auto result = running->wait();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(linesOf(result.out), updated);
        EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
        EXPECT_EQ(deltaLogged().rfind("reused ", 0), 0u) << deltaLogged();
        EXPECT_NE(program.logged("held file").find(installed + " was held by another program (Windows error 32)"),
                  std::string::npos)
            << program.logged("held file");
        program.launches(1);
    }

    fs::remove(program.jar("1.4.2"));
    SetUp();
    const auto holder = program.holdLikeAScanner(program.installDir(), {installed}, 60s, 60s, false);
    const auto result = program.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out), updated);
    EXPECT_TRUE(readFile(program.jar("1.4.2")) == newJar);
    const std::string why =
        "not tried: the installed jar could not be read: " + program.jarSeen("1.4.1") + ": error 32: ";
    EXPECT_EQ(deltaLogged().rfind(why, 0), 0u) << deltaLogged();
    EXPECT_EQ(headerSent(DELTA_JAR_PATH, "Range"), Lines({""}));
}

TEST_F(DeltaUpdateRun, ADeltaBuiltFromADirectoryThatLiesIsNotContinued)
{
    // The directory read with one CRC-32 changed, then the first range of the
    // entries answered with the whole jar: the delta ends after it wrote the
    // local header it rebuilt from the lie, and the whole jar comes from its
    // first byte in the same run.
    serve(DELTA_JAR_PATH + ".lie", withLyingDirectory(newJar));
    setMode(DELTA_JAR_PATH, "lie-then-200");
    expectUpdated(program.run());
    EXPECT_EQ(deltaLogged(), "fell back to the whole jar: The delta download failed: "
                             "the server answered 200 to a range request");
    const Lines ranges = headerSent(DELTA_JAR_PATH, "Range");
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges.back(), "");
}

} // namespace
