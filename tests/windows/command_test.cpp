#include "platform/command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunCommand, CollectsAllStandardOutputAsText)
{
    const std::string longLine(300, 'x');
    EXPECT_EQ(runCommand("echo first& echo " + longLine + "& echo last"),
              "first\n" + longLine + "\nlast\n");
}

} // namespace
