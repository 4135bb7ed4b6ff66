// The delta plan over directories made up here: what it copies, rebuilds and
// fetches, and how it gathers the fetched pieces into few ranges.
#include "transfer/delta_plan.h"

#include <gtest/gtest.h>

namespace {

using Source = DeltaPiece::Source;

// An archive of entries laid out one after the other: each a local header
// with `localExtra` bytes of extra field, `dataSize` bytes of data, and a
// descriptor of `descriptor` bytes; the directory follows the last.
std::vector<ZipEntry> layout(std::size_t count, std::uint32_t dataSize, std::size_t localExtra = 0,
                             std::size_t descriptor = 0)
{
    std::vector<ZipEntry> entries;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ZipEntry entry;
        entry.name = "e" + std::to_string(i) + ".class";
        entry.method = 8;
        entry.flags = descriptor ? ZIP_DATA_DESCRIPTOR_FLAG : 0;
        entry.crc = static_cast<std::uint32_t>(1000 + i);
        entry.compressedSize = dataSize;
        entry.size = 2 * dataSize;
        entry.offset = at;
        at += localHeaderSize(entry) + localExtra + dataSize + descriptor;
        entry.end = at;
        entries.push_back(entry);
    }
    return entries;
}

// The installed archive holding the same entries elsewhere, but those changed.
std::vector<InstalledEntry> installedOf(const std::vector<ZipEntry>& entries, const std::vector<bool>& changed)
{
    std::vector<InstalledEntry> installed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        InstalledEntry entry{entries[i], 7 + 3 * entries[i].offset};
        if (changed[i]) entry.entry.crc ^= 1;
        installed.push_back(entry);
    }
    return installed;
}

// The pieces cover the archive up to `known` in order, and add up.
void expectWhole(const DeltaPlan& plan)
{
    std::uint64_t at = 0;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        EXPECT_EQ(plan.pieces[i].start, at);
        at += plan.pieces[i].length;
        if (plan.pieces[i].source == Source::Fetched) {
            ++runs;
            if (i > 0) {
                EXPECT_NE(plan.pieces[i - 1].source, Source::Fetched);
            }
        }
    }
    EXPECT_EQ(at, plan.known);
    EXPECT_EQ(plan.reused + plan.rebuilt + plan.fetched, plan.known);
    EXPECT_EQ(runs, plan.requests);
}

// Where an entry's data is placed in the plan, and from where.
const DeltaPiece& pieceAt(const DeltaPlan& plan, std::uint64_t offset)
{
    for (const DeltaPiece& piece : plan.pieces)
        if (offset >= piece.start && offset < piece.start + piece.length) return piece;
    throw std::runtime_error("no piece at " + std::to_string(offset));
}

TEST(DeltaPlan, CopiesTheSameDataRebuildsHeadersAndFetchesTheChanged)
{
    const auto entries = layout(40, 50000);
    std::vector<bool> changed(entries.size(), false);
    changed[3] = changed[20] = true;
    const DeltaPlan plan = planDelta(entries, installedOf(entries, changed), entries.back().end);
    expectWhole(plan);
    EXPECT_EQ(plan.requests, 2u);
    EXPECT_EQ(plan.fetched, 2u * 50000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t data = entries[i].offset + localHeaderSize(entries[i]);
        EXPECT_EQ(pieceAt(plan, entries[i].offset).source, Source::Header) << i;
        const DeltaPiece& piece = pieceAt(plan, data);
        EXPECT_EQ(piece.source, changed[i] ? Source::Fetched : Source::Installed) << i;
        if (!changed[i]) {
            EXPECT_EQ(piece.from, 7 + 3 * entries[i].offset) << i;
        }
    }
}

TEST(DeltaPlan, GathersTheFetchedPiecesIntoAFewRanges)
{
    // Small entries: changed ones closer than the gap fetch what lies between.
    const auto near = layout(10, 1000);
    std::vector<bool> changed(near.size(), false);
    changed[2] = changed[6] = true;
    const DeltaPlan together = planDelta(near, installedOf(near, changed), near.back().end);
    expectWhole(together);
    EXPECT_EQ(together.requests, 1u);

    // Every other entry of many large ones changed: no more than the bound,
    // every changed byte still fetched.
    const auto many = layout(200, 40000);
    std::vector<bool> alternate(many.size(), false);
    for (std::size_t i = 0; i < many.size(); i += 2) alternate[i] = true;
    const DeltaPlan bounded = planDelta(many, installedOf(many, alternate), many.back().end);
    expectWhole(bounded);
    EXPECT_EQ(bounded.requests, DELTA_MAX_RANGE_REQUESTS);
    for (std::size_t i = 0; i < many.size(); i += 2)
        EXPECT_EQ(pieceAt(bounded, many[i].offset + localHeaderSize(many[i])).source, Source::Fetched) << i;
}

TEST(DeltaPlan, RebuildsOnlyWhatTheDirectoryDescribesExactly)
{
    const std::vector<bool> same(3, false);
    // A local extra field the directory lacks: the header is fetched, the data still copied.
    const auto extra = layout(3, 60000, 4);
    const DeltaPlan fetchedHeaders = planDelta(extra, installedOf(extra, same), extra.back().end);
    expectWhole(fetchedHeaders);
    EXPECT_EQ(pieceAt(fetchedHeaders, extra[1].offset).source, Source::Fetched);
    EXPECT_EQ(pieceAt(fetchedHeaders, extra[1].end - 1).source, Source::Installed);

    // Descriptors with and without their signature, and one of a size no
    // descriptor has: that entry is fetched whole.
    for (const std::size_t descriptor : {16, 12, 20}) {
        const auto described = layout(3, 60000, 0, descriptor);
        const DeltaPlan plan = planDelta(described, installedOf(described, same), described.back().end);
        expectWhole(plan);
        const Source last = pieceAt(plan, described[1].end - 1).source;
        EXPECT_EQ(last, descriptor == 16   ? Source::DescriptorWithSignature
                        : descriptor == 12 ? Source::Descriptor
                                           : Source::Fetched)
            << descriptor;
        EXPECT_EQ(rebuiltBytes(plan, pieceAt(plan, described[1].offset)).size(),
                  descriptor == 20 ? 0u : localHeaderSize(described[1]))
            << descriptor;
    }
}

TEST(DeltaPlan, EndsWhereTheHeldBytesStart)
{
    const auto entries = layout(5, 30000);
    const std::uint64_t known = entries[3].offset + 100;
    const DeltaPlan plan = planDelta(entries, installedOf(entries, std::vector<bool>(5, false)), known);
    expectWhole(plan);
    EXPECT_EQ(plan.known, known);
}

} // namespace
