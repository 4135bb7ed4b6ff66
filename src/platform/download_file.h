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
};

// progress, when given, sees the body too.
bool downloadFile(const std::string& url, const HttpOptions& options, const std::filesystem::path& path,
                  DownloadCheck& check, BodySink* progress = nullptr);
