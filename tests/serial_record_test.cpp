/*
 * Runs acceptSerial against record files in temporary folders and checks three things together:
 * the answer, the file's exact text afterwards, and what readSerialRecord makes of it. A serial
 * below the recorded one is refused and leaves the record alone; an equal or higher one is
 * accepted.
 */
#include "launcher/release/serial_record.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

TEST(AcceptSerial, KeepsTheHighestSerialAccepted)
{
    const struct {
        const char* what;
        // Text that isn't a plain number with its line end counts as no record: "9" without "\n"
        // lets serial 2 in, where "9\n" would refuse it.
        std::optional<std::string> record; // none: no record
        std::uint64_t serial;
        bool accepted;
        std::string recordAfter;
    } cases[] = {
        {"no record", std::nullopt, 3, true, "3\n"},
        {"a higher serial", "3\n", 4, true, "4\n"},
        {"the same serial", "3\n", 3, true, "3\n"},
        {"a lower serial", "3\n", 2, false, "3\n"},
        {"the highest serial there is", "18446744073709551614\n", 18446744073709551615u, true,
         "18446744073709551615\n"},
        {"a record without its line end", "9", 2, true, "2\n"},
        {"a record with a leading zero", "09\n", 2, true, "2\n"},
        {"a record of text", "nine\n", 2, true, "2\n"},
        {"a record too long for a number", "18446744073709551616\n", 2, true, "2\n"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps one case's record from deciding the next, and lets the
        // listing below expect a single name.
        TempDir folder;
        const fs::path record = folder.path() / "launcher-manifest.serial";
        if (c.record) writeFile(record, *c.record);
        const auto accepted = acceptSerial(record, c.serial);
        EXPECT_EQ(accepted.operator bool(), c.accepted) << c.what;
        if (!accepted) {
            // The text holds the numbers of the one refused case, 2 against "3\n"; another refused
            // case would need its own.
            EXPECT_EQ(describe(accepted.failure()),
                      "the manifest's serial 2 is lower than 3, the highest accepted before");
        }
        EXPECT_EQ(readFile(record), c.recordAfter) << c.what;
        // stoull stops at the line end, so "4\n" compares as 4.
        EXPECT_EQ(readSerialRecord(record), std::stoull(c.recordAfter)) << c.what;
        // Written under a temporary name and moved into place: nothing else stays.
        EXPECT_EQ(fileNames(folder.path()), std::vector<std::string>({"launcher-manifest.serial"})) << c.what;
    }
}

TEST(AcceptSerial, ARecordThatCannotBeWrittenDoesNotRefuse)
{
    TempDir folder;
    // Nothing creates the folder "missing", so the record has nowhere to be written.
    const fs::path record = folder.path() / "missing" / "launcher-manifest.serial";
    EXPECT_TRUE(acceptSerial(record, 5));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(readSerialRecord(record), std::nullopt);
}

} // namespace
