#include "transfer/result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Describe, IsTheStepAndItsCauseOrTheStepAlone)
{
    EXPECT_EQ(describe({"Failed to send HTTP request", "error 12175"}), "Failed to send HTTP request: error 12175");
    EXPECT_EQ(describe({"the body is no zip archive", ""}), "the body is no zip archive");
}

TEST(UnlessProblem, IsDoneWithoutAProblemAndTheProblemAsTheStepWithOne)
{
    EXPECT_TRUE(unlessProblem(std::nullopt));
    const Result<void> refused = unlessProblem(std::string("the program's file is not writable"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().step, "the program's file is not writable");
    EXPECT_EQ(refused.failure().cause, "");
}

} // namespace
