#include "app/console.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <unistd.h>

namespace {

using namespace test_support;

// Sends the standard streams (as the program writes them: its file
// descriptors 1 and 2) to files of the test's for as long as it lives.
class Capture {
public:
    Capture(const std::filesystem::path& output, const std::filesystem::path& error)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int stream : {1, 2}) {
            kept_[stream - 1] = dup(stream);
            const int file = open((stream == 1 ? output : error).string().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(file, stream);
            close(file);
        }
    }
    ~Capture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int stream : {1, 2}) {
            dup2(kept_[stream - 1], stream);
            close(kept_[stream - 1]);
        }
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    int kept_[2] = {-1, -1};
};

// A captured file's text, its line ends as "\n" (Windows writes "\r\n" to a
// file in text mode).
std::string textOf(const std::filesystem::path& file)
{
    std::string text = readFile(file);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A captured file's text with its line ends as "\n", and every other
// character, a carriage return that redraws a line too, as it was written.
std::string writtenText(const std::filesystem::path& file)
{
    return std::regex_replace(readFile(file), std::regex("\r\n"), "\n");
}

TEST(Console, PrintsTheRunsLinesAgainEachOnItsStreamInOrder)
{
    TempDir temp;
    const auto both = temp.path() / "both";
    {
        const Capture captured(both, both);
        printLine("Starting application...");
        printError("Failed to launch the application. Please try again.");
        printLine("Press Enter to close this window.");
        printAgain();
    }
    const std::string lines = "Starting application...\n"
                              "ERROR: Failed to launch the application. Please try again.\n"
                              "Press Enter to close this window.\n";
    EXPECT_EQ(textOf(both), lines + lines);

    const auto out = temp.path() / "out";
    const auto err = temp.path() / "err";
    {
        const Capture captured(out, err);
        printAgain();
    }
    EXPECT_EQ(textOf(out), "Starting application...\nPress Enter to close this window.\n");
    EXPECT_EQ(textOf(err), "ERROR: Failed to launch the application. Please try again.\n");
}

// A line printed while the progress line is on screen stands on a line of
// its own: the progress line ends first, with its state as it is then, not
// as it was last drawn; and the replay of the run's lines holds that state.
TEST(Console, ALinePrintedOverTheProgressLineEndsItFirst)
{
    TempDir temp;
    const auto both = temp.path() / "both";
    std::string state = "Downloading: 58% (1.7 MiB of 2.9 MiB, 16.7 MiB/s)";
    const std::string waiting = "Waiting for another program to release kelvralauncher_1.2.0.jar.part...";
    {
        const Capture captured(both, both);
        drawProgress([&] { return state; });
        state = "Downloading: 100% (2.9 MiB of 2.9 MiB, 16.9 MiB/s)";
        printLine(waiting);
        endProgress(); // it is no longer on screen: nothing more
        state = "Downloading: 9%";
        drawProgress([&] { return state; });
        state = "Downloading: 10%";
        printError("Failed to download the latest launcher.");
    }
    EXPECT_EQ(writtenText(both), "\rDownloading: 58% (1.7 MiB of 2.9 MiB, 16.7 MiB/s)"
                                 "\rDownloading: 100% (2.9 MiB of 2.9 MiB, 16.9 MiB/s)\n"
                                     + waiting + "\n"
                                     + "\rDownloading: 9%"
                                       "\rDownloading: 10%\n"
                                       "ERROR: Failed to download the latest launcher.\n");

    const auto again = temp.path() / "again";
    {
        const Capture captured(again, again);
        printAgain();
    }
    const std::string replayed = textOf(again);
    const std::string tail = "Downloading: 100% (2.9 MiB of 2.9 MiB, 16.9 MiB/s)\n" + waiting
                             + "\nDownloading: 10%\nERROR: Failed to download the latest launcher.\n";
    ASSERT_GE(replayed.size(), tail.size()) << replayed;
    EXPECT_EQ(replayed.substr(replayed.size() - tail.size()), tail) << replayed;
}

// A shorter state covers what the longer one before it showed.
TEST(Console, AShorterProgressStateCoversTheLongerOne)
{
    TempDir temp;
    const auto out = temp.path() / "out";
    const std::string longer = "Downloading: (1.0 KiB, 1.0 KiB/s)";
    const std::string shorter = "Downloading: (2 B)";
    {
        const Capture captured(out, out);
        drawProgress([&] { return longer; });
        drawProgress([&] { return shorter; });
        endProgress();
    }
    EXPECT_EQ(writtenText(out), "\r" + longer + "\r" + shorter + std::string(longer.size() - shorter.size(), ' ') + "\r"
                                    + shorter + "\n");
}

} // namespace
