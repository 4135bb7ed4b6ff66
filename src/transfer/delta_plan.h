// The plan of building a new zip archive from an installed one plus ranges
// of the new: which bytes are copied from the installed archive (the data of
// an entry with the same name, CRC-32, sizes, method and flags), which are
// rebuilt from the new directory (a local header that holds just what the
// directory says of its entry, a data descriptor), and which are fetched.
// The fetched pieces are gathered into a bounded number of single ranges,
// a small gap between two fetched in with them. Pure: nothing here reads a
// file or the network; whatever the plan assumes, the digest of the result
// proves or refutes.
#pragma once

#include "transfer/zip_directory.h"

#include <cstdint>
#include <string>
#include <vector>

// An entry of the installed archive, with where its data starts there.
struct InstalledEntry {
    ZipEntry entry;
    std::uint64_t data = 0;
};

struct DeltaPiece {
    enum class Source { Installed, Header, Descriptor, DescriptorWithSignature, Fetched };
    Source source = Source::Fetched;
    std::uint64_t start = 0; // in the new archive
    std::uint64_t length = 0;
    std::uint64_t from = 0; // Installed: the offset in the installed archive
    std::size_t entry = 0;  // Header and descriptors: the new entry they are rebuilt from
};

// Ranges further apart than this are fetched apart.
constexpr std::uint64_t DELTA_MERGED_GAP = 16 * 1024;
// The most range requests a plan makes for the entries.
constexpr std::size_t DELTA_MAX_RANGE_REQUESTS = 24;

struct DeltaPlan {
    std::vector<ZipEntry> entries;  // of the new archive
    std::vector<DeltaPiece> pieces; // in order, covering the new archive up to `known`
    std::uint64_t known = 0;        // where the bytes the caller already holds start
    std::uint64_t reused = 0;       // copied from the installed archive
    std::uint64_t rebuilt = 0;      // rebuilt from the directory
    std::uint64_t fetched = 0;      // in range requests, up to `known`
    std::size_t requests = 0;       // runs of fetched pieces
};

// The plan for the new archive's entries, ending where its directory starts,
// when its bytes from `known` to its end are already held.
DeltaPlan planDelta(std::vector<ZipEntry> entries, const std::vector<InstalledEntry>& installed, std::uint64_t known);

// The bytes of a rebuilt piece.
std::string rebuiltBytes(const DeltaPlan& plan, const DeltaPiece& piece);
