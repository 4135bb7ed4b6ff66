// The resume state machine of the checked download (src/transfer/), driven
// through a byte stream that plays answers from memory: no server.
#include "transfer/download_file.h"
#include "transfer/kept_part.h"

#include "launcher/update/jar_check.h"
#include "launcher/update/program_update.h"
#include "support/memory_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

const std::string DATED_ETAG = "\"v1\"";
const std::string SERVED_DATE = "Tue, 15 Nov 1994 12:45:26 GMT";
// What a dropped connection fails as, in the platform's words.
const std::string CUT_STEP = httpStepWords(HttpStep::ReadBody);

// The validator a request's range holds for, or nothing when it asks for no range.
std::optional<std::string> ifRangeOf(const HttpRequest& request)
{
    if (!request.range) return std::nullopt;
    return request.range->ifRange;
}

// An answer of the memory server, as the tests' alter functions change it.
using Answer = MemoryServer::Answer;

// The memory server as these tests use it: the file dated as well, handed
// over in chunks of 7 bytes.
class DatedServer : public MemoryServer {
public:
    explicit DatedServer(std::string file) : MemoryServer(std::move(file), DATED_ETAG, SERVED_DATE) { chunk = 7; }
};

// Test words, to tell the shared check's refusals apart.
const CheckWords WORDS = {"past %1", "%1 bytes, not %2", "digest %1, not %2"};

// A body of bytes that differ from their neighbours.
std::string fileOf(std::size_t size, char seed = 'a')
{
    std::string file(size, '\0');
    for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<char>(seed + i * 7 % 251);
    return file;
}

class Resume : public ::testing::Test {
protected:
    fs::path target() const { return temp_.path() / "file.bin"; }
    fs::path part() const { return temp_.path() / "kept.part"; }
    fs::path record() const { return partRecordPath(part()); }
    std::vector<std::string> listing() const { return fileNames(temp_.path()); }

    // One download, held to the size and digest of expected.
    Result<void> download(MemoryServer& server, const std::string& expected, const std::string& owner = "owner\n")
    {
        SizeAndDigestCheck check(WORDS, sha256Of(expected), expected.size(), expected.size());
        const ResumablePart resumable{part(), owner};
        return downloadFile(server.stream(), target(), check, nullptr, &resumable);
    }

    // The first request cut after cut bytes; the part and its record stay.
    void cutOff(MemoryServer& server, std::size_t cut)
    {
        const auto previous = server.alter;
        server.alter = [cut](std::size_t request, Answer& answer) {
            if (request == 0) answer.cutAt = cut;
        };
        const Result<void> cutShort = download(server, server.file);
        server.alter = previous;
        ASSERT_FALSE(cutShort);
        EXPECT_EQ(cutShort.failure().step, CUT_STEP);
        ASSERT_EQ(listing(), (std::vector<std::string>{"kept.part", "kept.part.meta"}));
        ASSERT_EQ(readFile(part()), server.file.substr(0, cut));
    }

    TempDir temp_;
};

// Cut at every byte, by a platform that hands the head over first and by one
// that hands it over with the first byte: the next download asks for the
// rest (or, with nothing kept, the whole) and ends with the whole body.
TEST_F(Resume, ABodyCutAtAnyByteIsContinuedToTheWholeBody)
{
    const std::string file = fileOf(100);
    for (const bool headFirst : {true, false}) {
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            const std::string what =
                "cut at " + std::to_string(cut) + (headFirst ? ", head first" : ", head with a byte");
            fs::remove_all(temp_.path());
            fs::create_directories(temp_.path());
            DatedServer server(file);
            server.headFirst = headFirst;
            server.alter = [cut](std::size_t request, Answer& answer) {
                if (request == 0) answer.cutAt = cut;
            };
            const Result<void> cutShort = download(server, file);
            ASSERT_FALSE(cutShort) << what;
            EXPECT_EQ(cutShort.failure().step, CUT_STEP) << what;
            // Whatever came is kept with its record; a head that never came keeps nothing.
            const bool kept = cut > 0 || headFirst;
            ASSERT_EQ(listing(),
                      kept ? (std::vector<std::string>{"kept.part", "kept.part.meta"}) : std::vector<std::string>{})
                << what;
            if (kept) {
                ASSERT_EQ(readFile(part()), file.substr(0, cut)) << what;
            }

            const Result<void> rest = download(server, file);
            ASSERT_TRUE(rest) << what << ": " << describe(rest.failure());
            EXPECT_EQ(readFile(target()), file) << what;
            EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"}) << what;
            const std::string asked = cut > 0 ? "bytes=" + std::to_string(cut) + "-" : "";
            EXPECT_EQ(server.rangesAsked(), (std::vector<std::string>{"", asked})) << what;
            if (cut > 0) {
                EXPECT_EQ(ifRangeOf(server.requests[1]), DATED_ETAG) << what;
            }
        }
    }
}

// A server that ignores the range sends the whole body with 200: the kept
// part is emptied and the body taken from its first byte.
TEST_F(Resume, A200InsteadOfA206StartsOverFromTheFirstByte)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    cutOff(server, 600);
    server.alter = [&file](std::size_t, Answer& answer) {
        answer = Answer{{200, file.size(), DATED_ETAG, SERVED_DATE, ""}, file, std::nullopt};
    };
    const Result<void> whole = download(server, file);
    ASSERT_TRUE(whole) << describe(whole.failure());
    EXPECT_EQ(readFile(target()), file);
    EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"});
    EXPECT_EQ(server.rangesAsked(), (std::vector<std::string>{"", "bytes=600-"}));
}

// A 206 that does not continue the kept part exactly is refused before its
// body, and the whole body is asked for again, without a range.
TEST_F(Resume, AWrongContentRangeIsRefusedAndTheWholeBodyFetched)
{
    const std::string file = fileOf(1000);
    const struct {
        const char* what;
        std::string contentRange;
        std::uint64_t length; // announced; 0 for none
        std::string body;
    } cases[] = {
        {"starts before the kept end", "bytes 599-999/1000", 401, file.substr(599)},
        {"starts after the kept end", "bytes 601-999/1000", 399, file.substr(601)},
        {"starts before the kept end, no length announced", "bytes 599-999/1000", 0, file.substr(599)},
        {"starts after the kept end, no length announced", "bytes 601-999/1000", 0, file.substr(601)},
        {"stops short of the end, no length announced", "bytes 600-998/1000", 0, file.substr(600, 399)},
        {"stops short of the end", "bytes 600-998/1000", 399, file.substr(600, 399)},
        {"announces another length", "bytes 600-999/1000", 401, file.substr(600) + "x"},
        {"does not read", "bytes 600-999/*", 400, file.substr(600)},
        {"is missing", "", 400, file.substr(600)},
        {"is the start of the body", "bytes 0-999/1000", 1000, file},
    };
    for (const auto& c : cases) {
        fs::remove_all(temp_.path());
        fs::create_directories(temp_.path());
        DatedServer server(file);
        cutOff(server, 600);
        server.alter = [&c](std::size_t request, Answer& answer) {
            if (request == 1)
                answer = Answer{{206, c.length, DATED_ETAG, SERVED_DATE, c.contentRange}, c.body, std::nullopt};
        };
        const Result<void> whole = download(server, file);
        ASSERT_TRUE(whole) << c.what << ": " << describe(whole.failure());
        EXPECT_EQ(readFile(target()), file) << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"}) << c.what;
        EXPECT_EQ(server.rangesAsked(), (std::vector<std::string>{"", "bytes=600-", ""})) << c.what;
    }
}

// The body changed on the server since the cut: its validator differs. A
// server that heeds If-Range sends the new body whole; one that does not
// sends the rest of the new body, which is refused, and the new body is
// fetched whole. By ETag, and by date where there is no ETag.
TEST_F(Resume, AChangedValidatorFetchesTheNewBodyWhole)
{
    const std::string file = fileOf(1000);
    const std::string changed = fileOf(1200, 'k');
    const struct {
        const char* what;
        bool byDate;
        bool heedsIfRange;
    } cases[] = {
        {"another ETag, If-Range heeded", false, true},
        {"another ETag, If-Range ignored", false, false},
        {"another date, If-Range heeded", true, true},
        {"another date, If-Range ignored", true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(temp_.path());
        fs::create_directories(temp_.path());
        DatedServer server(file);
        if (c.byDate) server.etag = "";
        cutOff(server, 600);
        ASSERT_EQ(readPartRecord(record())->etag, server.etag) << c.what;

        server.file = changed;
        if (c.byDate)
            server.lastModified = "Wed, 16 Nov 1994 12:45:26 GMT";
        else
            server.etag = "\"v2\"";
        const std::vector<std::string> ranges = c.heedsIfRange ? std::vector<std::string>{"", "bytes=600-"}
                                                               : std::vector<std::string>{"", "bytes=600-", ""};
        if (!c.heedsIfRange)
            server.alter = [&server](std::size_t request, Answer& answer) {
                if (request != 1) return;
                answer =
                    Answer{{206, server.file.size() - 600, server.etag, server.lastModified, "bytes 600-1199/1200"},
                           server.file.substr(600),
                           std::nullopt};
            };
        const Result<void> whole = download(server, changed);
        ASSERT_TRUE(whole) << c.what << ": " << describe(whole.failure());
        EXPECT_EQ(readFile(target()), changed) << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"}) << c.what;
        EXPECT_EQ(server.rangesAsked(), ranges) << c.what;
        EXPECT_EQ(ifRangeOf(server.requests[1]), c.byDate ? SERVED_DATE : DATED_ETAG) << c.what;
    }
}

// A part already whole: the server cannot send the rest (416), and the body
// is fetched again.
TEST_F(Resume, AWholeKeptPartIsFetchedAgain)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    cutOff(server, 600);
    writeFile(part(), file);
    const Result<void> whole = download(server, file);
    ASSERT_TRUE(whole) << describe(whole.failure());
    EXPECT_EQ(readFile(target()), file);
    EXPECT_EQ(server.rangesAsked(), (std::vector<std::string>{"", "bytes=1000-", ""}));
}

// A whole body that cannot be moved into place (on Windows, held by another
// program past the wait) is kept with its record; a later call takes it as
// it is, with no request, once the check takes it.
TEST_F(Resume, AWholeBodyThatCannotTakeItsPlaceIsKeptAndTakenWithoutARequest)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    fs::create_directories(target() / "in the way");
    const Result<void> blocked = download(server, file);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(listing(), (std::vector<std::string>{"file.bin", "kept.part", "kept.part.meta"}));
    EXPECT_EQ(readFile(part()), file);
    fs::remove_all(target());

    const ResumablePart resumable{part(), "owner\n"};
    const auto check = [&] { return std::make_unique<SizeAndDigestCheck>(WORDS, sha256Of(file), 1000, 1000); };
    const Result<bool> otherSize = takeWholePart(target(), check, 999, resumable);
    ASSERT_TRUE(otherSize);
    EXPECT_FALSE(*otherSize) << "a part of another size";
    EXPECT_EQ(listing(), (std::vector<std::string>{"kept.part", "kept.part.meta"}));
    const Result<bool> taken = takeWholePart(target(), check, 1000, resumable);
    ASSERT_TRUE(taken) << describe(taken.failure());
    EXPECT_TRUE(*taken);
    EXPECT_EQ(listing(), (std::vector<std::string>{"file.bin"}));
    EXPECT_EQ(readFile(target()), file);
    EXPECT_EQ(server.requests.size(), 1u);
}

// A whole part the check refuses is removed with its record, and left to a
// download.
TEST_F(Resume, AWholePartTheCheckRefusesIsRemoved)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    cutOff(server, 600);
    writeFile(part(), fileOf(1000, 'b'));
    const ResumablePart resumable{part(), "owner\n"};
    const auto check = [&] { return std::make_unique<SizeAndDigestCheck>(WORDS, sha256Of(file), 1000, 1000); };
    const Result<bool> taken = takeWholePart(target(), check, 1000, resumable);
    ASSERT_TRUE(taken) << describe(taken.failure());
    EXPECT_FALSE(*taken);
    EXPECT_EQ(listing(), std::vector<std::string>());
}

// A part kept for another owner is dropped, not continued.
TEST_F(Resume, APartOfAnotherOwnerIsNotContinued)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    cutOff(server, 600);
    const Result<void> whole = download(server, file, "another owner\n");
    ASSERT_TRUE(whole) << describe(whole.failure());
    EXPECT_EQ(readFile(target()), file);
    EXPECT_EQ(server.rangesAsked(), (std::vector<std::string>{"", ""}));
}

// An answer that fails before its body leaves the kept part as it was.
TEST_F(Resume, AFailedAnswerKeepsThePartAsItWas)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    cutOff(server, 600);
    for (const int status : {404, 500}) {
        server.alter = [status](std::size_t, Answer& answer) { answer.head.status = status; };
        const Result<void> failed = download(server, file);
        ASSERT_FALSE(failed) << status;
        EXPECT_EQ(describe(failed.failure()),
                  "Server answered HTTP " + std::to_string(status) + ": HTTP status " + std::to_string(status));
        EXPECT_EQ(listing(), (std::vector<std::string>{"kept.part", "kept.part.meta"})) << status;
        EXPECT_EQ(readFile(part()), file.substr(0, 600)) << status;
    }
}

// The shared size and digest check refuses, in each check's own words (the
// jar's zip test on top of it); the refused body is not stored, and nothing
// of it is kept.
TEST_F(Resume, TheSizeAndDigestCheckRefusesInItsOwnWords)
{
    const std::string zip = makeZip(1000);
    const std::string program = fileOf(1000);
    std::string zipChanged = zip;
    zipChanged[500] ^= 0x01;
    std::string programChanged = program;
    programChanged[500] ^= 0x01;
    const auto jarCheck = [&zip] { return std::unique_ptr<DownloadCheck>(new JarCheck(sha256Of(zip), zip.size())); };
    const auto programCheck = [&program] {
        return std::unique_ptr<DownloadCheck>(new ProgramCheck(sha256Of(program), program.size()));
    };
    const std::string zipSize = std::to_string(zip.size());
    const struct {
        const char* what;
        std::function<std::unique_ptr<DownloadCheck>()> check;
        std::string served;
        std::string refusal;
    } cases[] = {
        {"a jar a byte longer", jarCheck, zip + "x", "the jar ran past " + zipSize + " bytes"},
        {"a jar a byte shorter", jarCheck, zip.substr(0, zip.size() - 1),
         "the jar has " + std::to_string(zip.size() - 1) + " bytes where " + zipSize + " were expected"},
        {"a jar with a byte changed", jarCheck, zipChanged,
         "the jar's SHA-256 is " + sha256Of(zipChanged) + " where " + sha256Of(zip) + " was expected"},
        {"no zip, of the jar's size", jarCheck, fileOf(zip.size()), "the body is no zip archive"},
        {"a program a byte longer", programCheck, program + "x", "the program ran past its signed 1000 bytes"},
        {"a program a byte shorter", programCheck, program.substr(0, 999),
         "the program has 999 bytes, not its signed 1000"},
        {"a program with a byte changed", programCheck, programChanged,
         "the program's SHA-256 is " + sha256Of(programChanged) + ", not its signed " + sha256Of(program)},
    };
    for (const auto& c : cases) {
        fs::remove_all(temp_.path());
        fs::create_directories(temp_.path());
        writeFile(target(), "as it was");
        DatedServer server(c.served);
        const auto check = c.check();
        const ResumablePart resumable{part(), "owner\n"};
        const Result<void> refused = downloadFile(server.stream(), target(), *check, nullptr, &resumable);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(describe(refused.failure()), c.refusal) << c.what;
        EXPECT_EQ(readFile(target()), "as it was") << c.what;
        EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"}) << c.what;
    }
}

// A kept part altered on disk: the digest, which sees the kept bytes first,
// refuses the whole; the part and its record go at once.
TEST_F(Resume, AnAlteredKeptPartIsRefusedByTheDigest)
{
    const std::string file = fileOf(1000);
    DatedServer server(file);
    cutOff(server, 600);
    std::string kept = readFile(part());
    kept[300] ^= 0x01;
    writeFile(part(), kept);
    const Result<void> refused = download(server, file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().step.rfind("digest ", 0), 0u) << describe(refused.failure());
    EXPECT_TRUE(listing().empty());
}

// A body longer than the digest's buffers, cut midway at an odd byte: the
// next download reads the kept part back into the digest before the rest.
// Kept as it was, the whole body is taken; with a byte of it changed on
// disk, the digest of the whole refuses it.
TEST_F(Resume, ALargeKeptPartIsReadBackIntoTheDigest)
{
    const std::string file = fileOf(3 * 1024 * 1024 + 5);
    const std::size_t cut = 1536 * 1024 + 7;
    for (const bool altered : {false, true}) {
        fs::remove_all(temp_.path());
        fs::create_directories(temp_.path());
        DatedServer server(file);
        server.chunk = 16 * 1024 + 3;
        cutOff(server, cut);
        std::string whole = file;
        if (altered) {
            whole[cut / 2] ^= 0x01;
            writeFile(part(), whole.substr(0, cut));
        }
        const Result<void> resumed = download(server, file);
        EXPECT_EQ(server.rangesAsked(), (std::vector<std::string>{"", "bytes=" + std::to_string(cut) + "-"}));
        if (altered) {
            ASSERT_FALSE(resumed);
            EXPECT_EQ(describe(resumed.failure()), "digest " + sha256Of(whole) + ", not " + sha256Of(file));
            EXPECT_TRUE(listing().empty());
        } else {
            ASSERT_TRUE(resumed) << describe(resumed.failure());
            EXPECT_TRUE(readFile(target()) == file);
            EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"});
        }
    }
}

// A body that runs past its size megabytes before its end is refused at
// once, while the digest still has buffers to hash: the transfer ends there,
// and nothing of the body is stored or kept.
TEST_F(Resume, ABodyRunningPastItsSizeMidwayIsRefusedAtOnce)
{
    const std::string expected = fileOf(2 * 1024 * 1024);
    DatedServer server(fileOf(8 * 1024 * 1024));
    server.chunk = 64 * 1024 + 1;
    writeFile(target(), "as it was");
    const Result<void> refused = download(server, expected);
    ASSERT_FALSE(refused);
    EXPECT_EQ(describe(refused.failure()), "past " + std::to_string(expected.size()));
    EXPECT_EQ(readFile(target()), "as it was");
    EXPECT_EQ(listing(), std::vector<std::string>{"file.bin"});
}

// A temporary file that cannot be opened is a failure, not an exception,
// and nothing is asked of the server.
TEST_F(Resume, ATemporaryFileThatCannotBeOpenedFailsBeforeAnyRequest)
{
    DatedServer server(fileOf(100));
    SizeAndDigestCheck check(WORDS, "", std::nullopt, 100);
    const Result<void> failed = downloadFile(server.stream(), temp_.path() / "missing" / "file.bin", check);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.failure().step, "");
    EXPECT_TRUE(server.requests.empty());
}

} // namespace
