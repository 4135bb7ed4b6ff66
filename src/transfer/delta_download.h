// A byte stream of a new zip archive of a known size that moves only what an
// installed archive lacks: it reads the new archive's directory with a
// range of its end, plans (delta_plan.h), then plays the whole body, or the
// rest a kept part asks for (a range from its length on, held to its
// validator), from the installed archive's bytes, rebuilt headers and
// single-range requests to the remote stream, each held to be a 206 of
// exactly what was asked, of the same body (the range's validator). The stream it plays stands in for the remote one in
// a checked download (download_file.h), whose check judges the result.
//
// An installed archive that cannot be read (one that another program holds
// is waited for first, see held_file.h), whose directory does not read, or
// whose entries' data could not make up the share a plan must save, leaves
// the request to the remote stream as it is, the reason in the report. Before the body starts,
// anything else that stops the plan (a failed or refused range, a directory
// that does not read) passes the request on to the remote stream unchanged,
// the reason in the report; a plan that saves too little fetches all the
// rest in one range, the reason in the report too. Once the body has
// started, a failure throws, and the caller downloads the whole instead: a
// connection cut throws the remote stream's HttpError, whose part is kept;
// a refused answer or an installed archive that cannot be read throws
// UntrustedBody (download_file.h), whose part is not.
#pragma once

#include "platform/http.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct DeltaReport {
    bool built = false;       // the body was (or began to be) played from the plan
    std::uint64_t size = 0;   // of the new archive
    std::uint64_t reused = 0; // bytes copied from the installed archive
    std::uint64_t fetched = 0;
    std::size_t requests = 0; // range requests, the directory's included
    std::string fallback;     // why the whole archive was fetched, not the delta
    std::string notTried;     // why the installed archive could not serve a delta at all
};

// The largest central directory read, of either archive.
constexpr std::uint64_t DELTA_MAX_DIRECTORY_SIZE = 8 << 20;

// A plan is taken when it fetches at most this share of the archive.
constexpr std::uint64_t DELTA_MOST_FETCHED_PERCENT = 75;

// What the delta moved, or why the whole file was downloaded instead:
// "reused R of S bytes from v<from>, fetched F bytes in N requests", or
// "fell back to the whole <file>: <why>" (file: what the log calls it, such
// as "jar"); empty when no delta was tried.
std::string describe(const DeltaReport& report, const std::string& from, const std::string& file);

// report outlives the stream; each call of the stream fills it anew.
ByteStream deltaByteStream(ByteStream remote, std::filesystem::path installed, std::uint64_t size, DeltaReport& report);
