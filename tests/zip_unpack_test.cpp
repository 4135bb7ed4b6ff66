// Unpacking a zip archive into a folder of its own: what a good archive
// gives, and the archives refused, each of which leaves nothing behind.
#include "transfer/zip_unpack.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Unix modes in octal, file type first: 0100000 is a regular file and 040000 a folder. The execute
// bits are what sets PROGRAM apart from PLAIN.
constexpr std::uint32_t PROGRAM = 0100755;
constexpr std::uint32_t PLAIN = 0100644;
constexpr std::uint32_t FOLDER = 040755;

// The archive and the target share one scratch folder, so a listing of it shows whatever an unpack
// left beside them. The two paths are built from scratch and must stay declared after it.
class ZipUnpack : public ::testing::Test {
protected:
    // Unpacks the archive into the folder "runtime" of the scratch folder.
    Result<void> unpack(const std::string& archive, const UnpackBounds& bounds = {},
                        const UnpackedCheck& check = nullptr)
    {
        writeFile(zip, archive);
        return unpackZipAs(zip, target, bounds, check);
    }

    TempDir scratch;
    const fs::path zip = scratch.path() / "runtime.zip";
    const fs::path target = scratch.path() / "runtime";
};

TEST_F(ZipUnpack, UnpacksTheTopFoldersContentWithItsPrograms)
{
    const std::string library(700 * 1024, 'x'); // inflated over several pieces
    const auto unpacked = unpack(makeZipOf({
        {"jdk-21/", "", false, FOLDER},
        {"jdk-21/bin/java", "#!program", true, PROGRAM},
        {"jdk-21/release", "JAVA_VERSION=\"21.0.5\"\n", false, PLAIN},
        {"jdk-21/lib/modules", library, true, PLAIN},
        {"jdk-21/lib/empty/", "", false, FOLDER},
    }));
    ASSERT_TRUE(unpacked) << describe(unpacked.failure());
    EXPECT_EQ(fileNames(scratch.path()), std::vector<std::string>({"runtime", "runtime.zip"}));
    // The archive's one top folder is dropped: jdk-21/bin/java arrives as bin/java.
    EXPECT_EQ(fileNames(target), std::vector<std::string>({"bin", "lib", "release"}));
    EXPECT_EQ(readFile(target / "bin" / "java"), "#!program");
    EXPECT_EQ(readFile(target / "release"), "JAVA_VERSION=\"21.0.5\"\n");
    EXPECT_EQ(readFile(target / "lib" / "modules"), library);
    EXPECT_TRUE(fs::is_directory(target / "lib" / "empty"));
#ifndef _WIN32
    // The owner's alone, a program runnable by its owner.
    EXPECT_EQ(fs::status(target / "bin" / "java").permissions(), fs::perms::owner_all);
    // Group and others lose what the archive granted them: 0755 becomes 0700, and 0644 becomes
    // 0600.
    EXPECT_EQ(fs::status(target / "release").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(ZipUnpack, StartsOverWhatAnUnpackCutShortLeft)
{
    // Stands in for an interrupted run: one file the archive also has, and one it lacks. Neither
    // may reach the target, so the old folder has to be emptied, not merely written over.
    writeFile(unpackingFolder(target) / "bin" / "java", "half");
    writeFile(unpackingFolder(target) / "planted", "");
    const auto unpacked = unpack(makeZipOf({{"rt/bin/java", "whole", true}}));
    ASSERT_TRUE(unpacked) << describe(unpacked.failure());
    EXPECT_EQ(readFile(target / "bin" / "java"), "whole");
    EXPECT_FALSE(fs::exists(target / "planted"));
    EXPECT_FALSE(fs::exists(unpackingFolder(target)));
}

TEST_F(ZipUnpack, AFolderTheCheckRefusesIsRemoved)
{
    fs::path checked;
    const auto unpacked = unpack(makeZipOf({{"rt/bin/java", "x"}}), {}, [&](const fs::path& folder) -> Result<void> {
        checked = folder;
        // Accepting here makes the ASSERT_FALSE below fail, so the test also proves that the files
        // are in place when the check runs.
        if (!fs::exists(folder / "bin" / "java")) return {};
        return Failure{"no runtime", ""};
    });
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.failure().step, "no runtime");
    // The check is given the unpacking folder, not the target.
    EXPECT_EQ(checked, unpackingFolder(target));
    EXPECT_EQ(fileNames(scratch.path()), std::vector<std::string>({"runtime.zip"}));
}

TEST_F(ZipUnpack, NamesThatDifferInCaseAloneAreOneWhereFileNamesAre)
{
    const std::string archive = makeZipOf({{"rt/bin/Java", "a"}, {"rt/bin/java", "b"}});
    // The last bound says whether names that differ in case alone count as one: false lets Java
    // and java stand side by side where the file system can, true refuses the second before it is
    // created.
    const auto apart = unpack(archive, {20000, 1 << 20, false});
#ifdef _WIN32
    // Taken for two, they are still one to the file system: the second is never written over the first.
    ASSERT_FALSE(apart);
    EXPECT_EQ(apart.failure().step, "the entry \"rt/bin/java\" could not be created");
#else
    ASSERT_TRUE(apart) << describe(apart.failure());
    EXPECT_EQ(fileNames(target / "bin"), std::vector<std::string>({"Java", "java"}));
    // Cleared so that the listing at the end shows only what the second unpack leaves.
    fs::remove_all(target);
#endif
    const auto one = unpack(archive, {20000, 1 << 20, true});
    ASSERT_FALSE(one);
    EXPECT_EQ(one.failure().step, "the entry \"rt/bin/java\" has the name of another entry");
    EXPECT_EQ(fileNames(scratch.path()), std::vector<std::string>({"runtime.zip"}));
}

// One row of the table: what names the case in a failure message, and refusal is matched as a
// prefix, so that the failure may say more after it.
struct Hostile {
    const char* what;
    std::string archive;
    std::string refusal; // the failure's start
};

// The names rt/0, rt/1 and so on are distinct and share one top folder, which leaves the count as
// the one thing to refuse.
std::string manyEntries(std::size_t count)
{
    std::vector<ZipItem> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back({"rt/" + std::to_string(i), ""});
    return makeZipOf(items);
}

// The caller must not cut more than the archive holds, or the unsigned subtraction wraps round to
// a huge size. Cutting 30 bytes takes the whole 22-byte end record and some of what stands before
// it.
std::string cutShort(std::string archive, std::size_t bytes)
{
    archive.resize(archive.size() - bytes);
    return archive;
}

// The first half of content's raw deflate data, as an archive of it holds it.
std::string halfOfDeflated(const std::string& content)
{
    const std::string archive = makeZipOf({{"a", content, true}});
    std::uint32_t size = 0;
    // Bytes 18 to 21 of the local header hold the compressed size, lowest byte first.
    for (std::size_t i = 4; i-- > 0;) size = size << 8 | static_cast<unsigned char>(archive[18 + i]);
    return archive.substr(31, size / 2); // after the 30 bytes of the local header and the name "a"
}

// Takes the CRC-32 from bytes 14 to 17 of a local header that makeZipOf wrote. It covers the
// unpacked content, so it serves for a deflated entry of the same content too.
std::uint32_t crcOf(const std::string& content)
{
    const std::string archive = makeZipOf({{"a", content}});
    std::uint32_t crc = 0;
    for (std::size_t i = 4; i-- > 0;) crc = crc << 8 | static_cast<unsigned char>(archive[14 + i]);
    return crc;
}

// Names that would lead out of the unpack lead into scratch, where a test
// sees whatever was written.
std::vector<Hostile> hostileArchives(const fs::path& scratch)
{
    // Without a drive (Windows): absolute all the same.
    const std::string absolute = "/" + scratch.relative_path().generic_u8string() + "/x";
    // 16 MiB of one byte deflate to very little, while the bomb's header admits to 1000 bytes; the
    // unpack has to count what comes out.
    const std::string zeros(16 << 20, '\0');
    const std::string text(4000, 't');
    // A valid entry put before a bad one, so that rt is already the top folder and the refusal is
    // due to the bad entry. After name and content, an item can say whether to deflate, its Unix
    // mode, and the method, CRC and unpacked size to write instead of the true ones.
    const ZipItem good = {"rt/release", "JAVA_VERSION=\"21\"\n"};
    std::string varied;
    // Digits that hardly repeat keep the deflated data long, so that half of it is still a real
    // piece of a stream. The product stays within int: at most 19999 * 7919 = 158372081.
    for (int i = 0; i < 20000; ++i) varied += std::to_string(i * 7919 % 10007);
    // Deflate data whose header names the whole entry: it ends before its stream does.
    const ZipItem halfData = {
        "rt/lib/a", halfOfDeflated(varied), false, 0, 8, crcOf(varied), static_cast<std::uint32_t>(varied.size())};
    // The two entries of 600 MiB are each below 1 GiB and pass it only together, at 1258291200
    // bytes, so the sum of the sizes stated must be checked. The name with a NUL needs explicit
    // lengths, 9 for the name and 43 for the message, since a string built from the literal alone
    // would stop at the NUL. Method 8 on an item that is not deflated passes its raw bytes off as
    // deflate data.
    return {
        {"an absolute name", makeZipOf({good, {absolute, "x"}}), "the entry \"" + absolute + "\" has an absolute name"},
        {"a drive letter", makeZipOf({{"C:/rt/x", "x"}}), "the entry \"C:/rt/x\" names a drive"},
        {"a drive below the top folder", makeZipOf({good, {"rt/D:/x", "x"}}), "the entry \"rt/D:/x\" names a drive"},
        {"..", makeZipOf({good, {"rt/../x", "x"}}), "the entry \"rt/../x\" has .. in its name"},
        {"a backslash", makeZipOf({good, {"rt\\..\\x", "x"}}), "the entry \"rt\\..\\x\" has a backslash"},
        {"a NUL", makeZipOf({good, {std::string("rt/x\0.txt", 9), "x"}}),
         std::string("the entry \"rt/x\0.txt\" has a NUL in its name", 43)},
        {"an empty part", makeZipOf({good, {"rt/" + absolute, "x"}}),
         "the entry \"rt/" + absolute + "\" has an empty part"},
        {"a link", makeZipOf({good, {"rt/lib/cacerts", "/etc/ssl/certs/ca.pem", false, 0120777}}),
         "the entry \"rt/lib/cacerts\" is a link"},
        {"two entries of one name", makeZipOf({good, {"rt/bin/java", "a"}, {"rt/bin/java", "b"}}),
         "the entry \"rt/bin/java\" has the name of another entry"},
        {"a file and a folder of one name", makeZipOf({{"rt/lib", "a"}, {"rt/lib/", ""}}),
         "the entry \"rt/lib/\" has the name of another entry"},
        {"an entry outside the top folder", makeZipOf({good, {"other/x", "x"}}),
         "the entry \"other/x\" lies outside the archive's one top folder, \"rt\""},
        {"more than 20,000 entries", manyEntries(20001), "the archive holds 20001 entries, more than 20000"},
        {"more than 1 GiB unpacked",
         makeZipOf({{"rt/a", "a", false, 0, std::nullopt, std::nullopt, 600u << 20},
                    {"rt/b", "b", false, 0, std::nullopt, std::nullopt, 600u << 20}}),
         "the archive unpacks to more than 1073741824 bytes"},
        {"a zip bomb", makeZipOf({good, {"rt/lib/bomb", zeros, true, 0, std::nullopt, std::nullopt, 1000}}),
         "the entry \"rt/lib/bomb\" unpacks past the 1000 bytes its header says"},
        {"a header that says more than is there",
         makeZipOf({{"rt/lib/a", text, true, 0, std::nullopt, std::nullopt, 5000}}),
         "the entry \"rt/lib/a\" unpacks to 4000 bytes, where its header says 5000"},
        {"a stored entry whose sizes differ",
         makeZipOf({{"rt/lib/a", text, false, 0, std::nullopt, std::nullopt, 5000}}),
         "the entry \"rt/lib/a\" is stored in 4000 bytes, where its header says it unpacks to 5000"},
        {"another method", makeZipOf({good, {"rt/lib/a", text, false, 0, 12}}),
         "the entry \"rt/lib/a\" is compressed by method 12, neither stored nor deflate"},
        {"a CRC that does not match", makeZipOf({good, {"rt/lib/a", text, true, 0, std::nullopt, 0x12345678}}),
         "the entry \"rt/lib/a\" fails its CRC-32"},
        {"deflate data that is not deflate", makeZipOf({good, {"rt/lib/a", std::string(100, '\xff'), false, 0, 8}}),
         "the entry \"rt/lib/a\" does not inflate"},
        {"an archive cut short", cutShort(makeZipOf({good, {"rt/lib/a", text, true}}), 30),
         "the archive is cut short or no zip archive"},
        {"deflate data cut short", makeZipOf({good, halfData}),
         "the entry \"rt/lib/a\" is cut short: its deflate data ends before its end"},
    };
}

TEST_F(ZipUnpack, RefusesHostileArchivesAndLeavesNothing)
{
    // Expectations rather than assertions, so that one archive wrongly accepted does not keep the
    // rest from being tried.
    for (const Hostile& hostile : hostileArchives(scratch.path())) {
        const auto unpacked = unpack(hostile.archive);
        EXPECT_FALSE(unpacked) << hostile.what;
        if (!unpacked) {
            // rfind from position 0 can match only at the start, which makes this a test for the
            // prefix.
            EXPECT_EQ(unpacked.failure().step.rfind(hostile.refusal, 0), 0u)
                << hostile.what << ": " << describe(unpacked.failure());
        }
        EXPECT_EQ(fileNames(scratch.path()), std::vector<std::string>({"runtime.zip"})) << hostile.what;
        // Removes what a failed row left, so that it does not fail the rows after it as well.
        for (const std::string& name : fileNames(scratch.path()))
            if (name != "runtime.zip") fs::remove_all(scratch.path() / name);
    }
}

} // namespace
