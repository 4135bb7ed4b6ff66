// Downloads an address into a file through a temporary file beside it. The
// target is replaced only when the whole body arrived and the check accepts
// it; otherwise a file that stood there before is left as it was.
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

// progress, when given, sees the body too. failure, when given, receives why
// nothing was stored: the failed step and its cause, or the check's refusal.
bool downloadFile(const std::string& url, const HttpOptions& options, const std::filesystem::path& path,
                  DownloadCheck& check, BodySink* progress = nullptr, std::string* failure = nullptr);
