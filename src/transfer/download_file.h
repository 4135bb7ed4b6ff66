// Downloads an address into a file through a temporary file beside it. The
// target is replaced only when the whole body arrived and the check accepts
// it; otherwise a file that stood there before is left as it was. A body cut
// off before its end can be kept and continued by a later call (see
// kept_part.h); the check still sees the whole body, kept part first.
//
// The answers come through a byte stream (platform/http.h): the platform's
// for a real download, one that plays answers from memory in a test.
#pragma once

#include "platform/http.h"
#include "transfer/body_check.h"
#include "transfer/guarded.h"
#include "transfer/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// Where a body cut off before its end is kept, and what it belongs to: any
// text, compared whole with the record kept beside the part. A kept part of
// another owner is dropped; one the check refuses is removed at once.
struct ResumablePart {
    std::filesystem::path part;
    std::string owner;
};

// Thrown by a stream that stands in for the remote one (delta_download.h)
// when the bytes it already played are not to be continued: it refused what
// the server answered, or could not read its own source. Unlike a body cut
// off, such a body leaves no part; its failure is the download's.
class UntrustedBody : public ThrownFailure {
public:
    using ThrownFailure::ThrownFailure;
};

// A kept part already whole, of the size the release names (its move into
// place failed once its last byte was in, the file held by another program):
// held to the check as it is and, when the check takes it, put in place with
// no request. False when there is no such part, which is then left to
// downloadFile, or when the check refuses it, which is then removed with its
// record; the failure when it could not be moved into place, which keeps it.
// The check is made only when there is such a part.
Result<bool> takeWholePart(const std::filesystem::path& path,
                           const std::function<std::unique_ptr<DownloadCheck>()>& makeCheck, std::uint64_t size,
                           const ResumablePart& resumable);

// Each call of stream is one request (one more when a kept part must be
// fetched anew). progress, when given, sees the body too (from where it
// resumes). Without a resumable part the temporary file is path + ".part",
// and nothing is kept. With one, a whole body that could not be moved into
// place is kept, with its record, for takeWholePart. The failure says why nothing was stored: the failed
// step of the transfer and its cause, the check's refusal as its step, or
// the file system's words when the temporary file cannot be opened. Never
// throws.
Result<void> downloadFile(const ByteStream& stream, const std::filesystem::path& path, DownloadCheck& check,
                          BodySink* progress = nullptr, const ResumablePart* resumable = nullptr);
