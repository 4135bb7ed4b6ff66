#include "app/download_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, ShowsPercentSizesAndRate)
{
    EXPECT_EQ(progressText(0, 2048, 0), "Downloading: 0% (0 B of 2.0 KiB)");
    EXPECT_EQ(progressText(1536, 2048, 1.0), "Downloading: 75% (1.5 KiB of 2.0 KiB, 1.5 KiB/s)");
    EXPECT_EQ(progressText(512u << 20, 512u << 20, 2.0), "Downloading: 100% (512.0 MiB of 512.0 MiB, 256.0 MiB/s)");
    EXPECT_EQ(progressText(3u << 30, 0, 1.0), "Downloading: (3.0 GiB, 3.0 GiB/s)");
    // Resumed at 1 KiB: the rate counts only what came since.
    EXPECT_EQ(progressText(1536, 2048, 1.0, 1024), "Downloading: 75% (1.5 KiB of 2.0 KiB, 512 B/s)");
}

HttpResponse answer(std::uint64_t length)
{
    HttpResponse response;
    response.length = length;
    return response;
}

TEST(DownloadProgress, DrawsNothingWhenNotShown)
{
    testing::internal::CaptureStdout();
    {
        DownloadProgress progress(false);
        progress.begin(answer(100));
        progress.write("x", 100);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DownloadProgress, RedrawsOneLineAndEndsIt)
{
    testing::internal::CaptureStdout();
    {
        DownloadProgress progress(true);
        progress.begin(answer(2048));
        progress.write("x", 1024);
        progress.write("x", 1024);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.front(), '\r');
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only";
    EXPECT_NE(out.rfind("\rDownloading: 100% (2.0 KiB of 2.0 KiB"), std::string::npos) << out;
}

TEST(DownloadProgress, AResumedDownloadShowsItsPlaceInTheWhole)
{
    testing::internal::CaptureStdout();
    {
        DownloadProgress progress(true);
        HttpResponse resumed = answer(1024);
        resumed.status = 206;
        resumed.status = 206;
        resumed.contentRange = "bytes 3072-4095/4096";
        progress.begin(resumed);
        progress.write("x", 1024);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.rfind("\rDownloading: 100% (4.0 KiB of 4.0 KiB"), std::string::npos) << out;
}

} // namespace
