/*
 * Checks two bounded file readers on small temporary files: one keeps the end of a file, the other
 * its start, and both give empty text for a missing file.
 */
#include "platform/plain_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

TEST(LastLines, KeepsTheLastWholeLinesOfTheLastBytes)
{
    const struct {
        const char* what;
        std::string text;
        std::size_t lines;
        // Both limits hold at once. In the 24-byte text, the last 16 bytes begin with "ne\n", the
        // rest of a cut line, which is dropped; "6789" has no line end, so it is kept.
        std::size_t bytes;
        std::string kept;
    } cases[] = {
        {"fewer lines than asked", "a\nb\n", 5, 100, "a\nb\n"},
        {"the last lines", "a\nb\nc\nd\n", 2, 100, "c\nd\n"},
        {"no line end at the end", "a\nb\nc", 2, 100, "b\nc"},
        {"a line cut by the byte limit is left out", "first line\nsecond\nthird\n", 20, 16, "second\nthird\n"},
        {"one line longer than the limit: its end", "0123456789", 20, 4, "6789"},
        {"empty", "", 20, 100, ""},
    };
    TempDir temp;
    const fs::path file = temp.path() / "captured";
    for (const auto& c : cases) {
        writeFile(file, c.text);
        EXPECT_EQ(lastLines(file, c.lines, c.bytes), c.kept) << c.what;
    }
    EXPECT_EQ(lastLines(temp.path() / "missing", 20, 100), "");
}

TEST(ReadFileStart, ReadsAtMostTheLimit)
{
    TempDir temp;
    writeFile(temp.path() / "record", "1.2.3\n");
    EXPECT_EQ(readFileStart(temp.path() / "record", 64), "1.2.3\n");
    // The limit counts bytes, not lines, so it may cut within a line.
    EXPECT_EQ(readFileStart(temp.path() / "record", 3), "1.2");
    EXPECT_EQ(readFileStart(temp.path() / "missing", 64), "");
}

} // namespace
