#include "transfer/delta_plan.h"

#include <algorithm>
#include <unordered_map>

namespace {

using Source = DeltaPiece::Source;

// Data that can be copied: the same CRC-32, sizes, method and flags, not encrypted.
bool sameData(const ZipEntry& a, const ZipEntry& b)
{
    return a.crc == b.crc && a.compressedSize == b.compressedSize && a.size == b.size && a.method == b.method
           && a.flags == b.flags && (a.flags & 1) == 0;
}

class Pieces {
public:
    explicit Pieces(std::vector<DeltaPiece>& out) : out_(out) {}

    void add(Source source, std::uint64_t start, std::uint64_t length, std::uint64_t from = 0, std::size_t entry = 0)
    {
        if (length == 0) return;
        // A fetched piece right after a fetched one grows it.
        if (source == Source::Fetched && !out_.empty() && out_.back().source == Source::Fetched
            && out_.back().start + out_.back().length == start) {
            out_.back().length += length;
            return;
        }
        out_.push_back({source, start, length, from, entry});
    }

private:
    std::vector<DeltaPiece>& out_;
};

// The pieces of one entry: its local header and descriptor rebuilt where the
// span between it and the next holds exactly them around the data; else
// only the data is placed, at the span's end, when no descriptor can follow.
void placeEntry(Pieces& pieces, const ZipEntry& entry, std::size_t index, const InstalledEntry* same)
{
    const std::uint64_t span = entry.end - entry.offset;
    const std::uint64_t header = localHeaderSize(entry);
    const bool described = (entry.flags & ZIP_DATA_DESCRIPTOR_FLAG) != 0;
    const std::uint64_t around = span - std::min(span, std::uint64_t{entry.compressedSize});
    const auto data = [&](std::uint64_t at) {
        if (same)
            pieces.add(Source::Installed, at, entry.compressedSize, same->data);
        else
            pieces.add(Source::Fetched, at, entry.compressedSize);
    };
    if (around == header && !described) {
        pieces.add(Source::Header, entry.offset, header, 0, index);
        data(entry.offset + header);
    } else if (described && (around == header + 16 || around == header + 12)) {
        pieces.add(Source::Header, entry.offset, header, 0, index);
        data(entry.offset + header);
        pieces.add(around == header + 16 ? Source::DescriptorWithSignature : Source::Descriptor,
                   entry.offset + header + entry.compressedSize, around - header, 0, index);
    } else if (!described) {
        pieces.add(Source::Fetched, entry.offset, around);
        data(entry.offset + around);
    } else {
        pieces.add(Source::Fetched, entry.offset, span);
    }
}

// Fetches whole every gap of at most DELTA_MERGED_GAP bytes between two
// fetched pieces, then the smallest gaps until the runs are few enough.
void mergeRuns(std::vector<DeltaPiece>& pieces)
{
    std::vector<std::size_t> runs; // indexes of the fetched pieces
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].source == Source::Fetched) runs.push_back(i);
    std::vector<bool> merged(runs.size(), false); // run i joined to run i + 1
    const auto gap = [&](std::size_t i) {
        return pieces[runs[i + 1]].start - (pieces[runs[i]].start + pieces[runs[i]].length);
    };
    std::size_t count = runs.size();
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        if (gap(i) <= DELTA_MERGED_GAP) {
            merged[i] = true;
            --count;
        }
    }
    if (count > DELTA_MAX_RANGE_REQUESTS) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i + 1 < runs.size(); ++i)
            if (!merged[i]) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return gap(a) < gap(b); });
        for (std::size_t k = 0; count > DELTA_MAX_RANGE_REQUESTS; ++k, --count) merged[order[k]] = true;
    }
    for (std::size_t i = 0; i + 1 < runs.size(); ++i)
        if (merged[i])
            for (std::size_t p = runs[i] + 1; p < runs[i + 1]; ++p) pieces[p].source = Source::Fetched;
}

} // namespace

DeltaPlan planDelta(std::vector<ZipEntry> entries, const std::vector<InstalledEntry>& installed, std::uint64_t known)
{
    DeltaPlan plan;
    plan.entries = std::move(entries);
    plan.known = known;
    std::unordered_map<std::string, const InstalledEntry*> byName;
    for (const InstalledEntry& entry : installed) byName.emplace(entry.entry.name, &entry);

    std::vector<DeltaPiece> raw;
    Pieces pieces(raw);
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const ZipEntry& entry = plan.entries[i];
        pieces.add(Source::Fetched, at, entry.offset - at);
        const auto found = byName.find(entry.name);
        placeEntry(pieces, entry, i,
                   found != byName.end() && sameData(found->second->entry, entry) ? found->second : nullptr);
        at = entry.end;
    }
    pieces.add(Source::Fetched, at, known > at ? known - at : 0);
    mergeRuns(raw);

    // Cut at `known`, joining the fetched pieces that now touch.
    Pieces kept(plan.pieces);
    for (const DeltaPiece& piece : raw) {
        if (piece.start >= known) break;
        DeltaPiece cut = piece;
        cut.length = std::min(piece.length, known - piece.start);
        kept.add(cut.source, cut.start, cut.length, cut.from, cut.entry);
    }
    for (const DeltaPiece& piece : plan.pieces) {
        if (piece.source == Source::Installed)
            plan.reused += piece.length;
        else if (piece.source == Source::Fetched) {
            plan.fetched += piece.length;
            ++plan.requests;
        } else
            plan.rebuilt += piece.length;
    }
    return plan;
}

std::string rebuiltBytes(const DeltaPlan& plan, const DeltaPiece& piece)
{
    const ZipEntry& entry = plan.entries[piece.entry];
    switch (piece.source) {
    case Source::Header:
        return localHeaderOf(entry);
    case Source::Descriptor:
    case Source::DescriptorWithSignature:
        return dataDescriptorOf(entry, piece.source == Source::DescriptorWithSignature);
    default:
        return {};
    }
}
