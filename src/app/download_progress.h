// One console line that shows how a download advances (percent when the size
// is known, bytes so far, rate; a resumed download from where it resumed), redrawn in place at most ten times a second
// and ended with a line end, its last state (console.h's progress line).
// Shows nothing when standard output is not a console, so logs keep only the
// program's own lines.
#pragma once

#include "platform/http.h"

#include <chrono>
#include <cstdint>
#include <string>

// The text of the line: "Downloading: 42% (1.2 MiB of 2.9 MiB, 850.0 KiB/s)";
// the rate counts the bytes received since the download resumed at resumedAt.
std::string progressText(std::uint64_t received, std::uint64_t total, double seconds, std::uint64_t resumedAt = 0);

class DownloadProgress : public BodySink {
public:
    explicit DownloadProgress(bool shown);
    ~DownloadProgress() override;
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    bool begin(const HttpResponse& response) override;
    bool write(const char* data, std::size_t size) override;

private:
    // The line's text as the download stands now.
    std::string text() const;

    using Clock = std::chrono::steady_clock;
    bool shown_;
    bool drawn_ = false;
    std::uint64_t total_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t resumedAt_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_;
};
