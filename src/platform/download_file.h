// Downloads an address into a file through a temporary file beside it. The
// target is replaced only when the whole body arrived and the check accepts
// it; otherwise a file that stood there before is left as it was. A body cut
// off before its end can be kept and continued by a later call (see
// kept_part.h); the check still sees the whole body, kept part first.
#pragma once

#include "platform/http.h"

#include <filesystem>
#include <string>

// Sees the body as it streams in and judges it once it is complete.
class DownloadCheck : public BodySink {
public:
    virtual bool accepts() = 0;
    // Why the body was refused, once write() or accepts() said no.
    virtual std::string refusal() const = 0;
};

// Where a body cut off before its end is kept, and what it belongs to: any
// text, compared whole with the record kept beside the part. A kept part of
// another owner is dropped; one the check refuses is removed at once.
struct ResumablePart {
    std::filesystem::path part;
    std::string owner;
};

// progress, when given, sees the body too (from where it resumes). failure,
// when given, receives why nothing was stored: the failed step and its
// cause, or the check's refusal. Without a resumable part the temporary file
// is path + ".part", and nothing is kept.
bool downloadFile(const std::string& url, const HttpOptions& options, const std::filesystem::path& path,
                  DownloadCheck& check, BodySink* progress = nullptr, std::string* failure = nullptr,
                  const ResumablePart* resumable = nullptr);
