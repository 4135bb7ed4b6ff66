#include "app/console.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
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

} // namespace
