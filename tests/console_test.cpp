#include "app/console.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// Sends a stream to a buffer of the test's for as long as it lives.
class Capture {
public:
    Capture(std::ostream& stream, std::streambuf* buffer) : stream_(stream), kept_(stream.rdbuf(buffer)) {}
    ~Capture() { stream_.rdbuf(kept_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* kept_;
};

TEST(Console, PrintsTheRunsLinesAgainEachOnItsStreamInOrder)
{
    std::stringstream both;
    std::stringstream out;
    std::stringstream err;
    {
        const Capture capturedOut(std::cout, both.rdbuf());
        const Capture capturedErr(std::cerr, both.rdbuf());
        printLine("Starting application...");
        printError("Failed to launch the application. Please try again.");
        printLine("Press Enter to close this window.");
        printAgain();
    }
    const std::string lines = "Starting application...\n"
                              "ERROR: Failed to launch the application. Please try again.\n"
                              "Press Enter to close this window.\n";
    EXPECT_EQ(both.str(), lines + lines);

    {
        const Capture capturedOut(std::cout, out.rdbuf());
        const Capture capturedErr(std::cerr, err.rdbuf());
        printAgain();
    }
    EXPECT_EQ(out.str(), "Starting application...\nPress Enter to close this window.\n");
    EXPECT_EQ(err.str(), "ERROR: Failed to launch the application. Please try again.\n");
}

} // namespace
