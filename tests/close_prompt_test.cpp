/*
 * Checks waitsBeforeClosing as a table of exit status, process count and two stream flags, where a
 * wait is expected only for a nonzero status, exactly one process and both flags true.
 */
#include "app/close_prompt.h"

#include <gtest/gtest.h>

namespace {

TEST(ClosePrompt, OnlyAFailedRunAloneOnItsConsoleWaits)
{
    // Four rows change one value of the first (status 0, 2 processes, input false, output false),
    // showing that each alone stops the wait.
    const struct {
        const char* name;
        int status;
        unsigned long processes;
        bool input;
        bool output;
        bool waits;
    } cases[] = {
        {"double click, failed", 1, 1, true, true, true},
        {"double click, succeeded", 0, 1, true, true, false},
        {"from a shell, failed", 1, 2, true, true, false},
        {"from a shell, succeeded", 0, 2, true, true, false},
        {"in a pipeline, failed", 1, 3, true, true, false},
        {"no console, failed", 1, 0, false, false, false},
        {"own console, input redirected, failed", 1, 1, false, true, false},
        {"own console, input redirected, succeeded", 0, 1, false, true, false},
        {"own console, output redirected, failed", 1, 1, true, false, false},
        {"shared console, input redirected, failed", 1, 2, false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waitsBeforeClosing(c.status, c.processes, c.input, c.output), c.waits) << c.name;
}

} // namespace
