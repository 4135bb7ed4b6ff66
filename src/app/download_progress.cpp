/*
 * Turns the byte counts of a download into a progress line. begin sets the starting figures from
 * the response, write adds the size of each chunk and at intervals hands the console a callback
 * that reads this object's counters. The destructor ends the line while those counters still
 * exist, because ending it calls the callback once more.
 */
#include "app/download_progress.h"

#include "app/console.h"
#include "transfer/kept_part.h"

#include <cstdio>
#include <iterator>

namespace {

std::string byteCount(double bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // The second test stops at the last unit. 1536 bytes are divided once and read "1.5 KiB"; 1023
    // stay "1023 B".
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

} // namespace

std::string progressText(std::uint64_t received, std::uint64_t total, double seconds, std::uint64_t resumedAt)
{
    std::string text = "Downloading: ";
    // A total of 0 stands for an unknown size and must not reach the division. The percentage is
    // cut, not rounded: 299 of 300 shows 99%.
    if (total > 0)
        text += std::to_string(received * 100 / total) + "% (" + byteCount(received) + " of " + byteCount(total);
    else
        text += "(" + byteCount(received);
    if (seconds > 0) text += ", " + byteCount((received - resumedAt) / seconds) + "/s";
    return text + ")";
}

DownloadProgress::DownloadProgress(bool shown) : shown_(shown) {}

DownloadProgress::~DownloadProgress()
{
    if (drawn_) endProgress();
}

bool DownloadProgress::begin(const HttpResponse& response)
{
    // A range from byte 600 of 1000 opens at 60%, while the rate still counts from nothing.
    const std::optional<ByteRange> range = rangeOf(response);
    total_ = range ? range->total : response.length;
    resumedAt_ = range ? range->first : 0;
    received_ = resumedAt_;
    start_ = Clock::now();
    return true;
}

bool DownloadProgress::write(const char*, std::size_t size)
{
    received_ += size;
    if (shown_ && Clock::now() - lastDraw_ >= std::chrono::milliseconds(100)) {
        lastDraw_ = Clock::now();
        drawProgress([this] { return text(); });
        drawn_ = true;
    }
    return true;
}

std::string DownloadProgress::text() const
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return progressText(received_, total_, seconds, resumedAt_);
}
