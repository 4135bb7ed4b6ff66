/*
 * Checks how errors become a Failure of step, cause and status, both when converted directly and
 * when guarded catches them. guarded runs a function and hands back a Result: the function's own
 * value or failure if it returns, a Failure built from the exception if it throws. The table runs
 * each kind of exception through the same call and compares the three fields.
 */
#include "transfer/guarded.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

TEST(FailureOf, IsTheTransfersStepInThePlatformsWordsAndItsCause)
{
    const Failure cut = failureOf(HttpError(HttpStep::ReadBody, "curl error 18: cut"));
    EXPECT_EQ(cut.step, httpStepWords(HttpStep::ReadBody));
    EXPECT_EQ(cut.cause, "curl error 18: cut");
    // 0 means that no HTTP status was received; a status error, as below, carries its number here
    // as well as in its text.
    EXPECT_EQ(cut.status, 0);
    const Failure status = failureOf(statusError(404));
    EXPECT_EQ(describe(status), "Server answered HTTP 404: HTTP status 404");
    EXPECT_EQ(status.status, 404);
}

TEST(ThrownFailure, CarriesTheFailureAsItIs)
{
    const ThrownFailure thrown({"The delta download failed", "the installed jar could not be read"});
    EXPECT_EQ(thrown.failure().step, "The delta download failed");
    EXPECT_EQ(thrown.failure().cause, "the installed jar could not be read");
    EXPECT_STREQ(thrown.what(), "The delta download failed: the installed jar could not be read");
}

TEST(Guarded, PassesWhatTheFunctionReturns)
{
    const Result<int> value = guarded([] { return 7; });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
    // A function that itself returns a Result is not wrapped a second time: its failure comes out
    // as guarded's own.
    const Result<std::string> failed = guarded([]() -> Result<std::string> { return Failure{"refused", "why"}; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(describe(failed.failure()), "refused: why");
    int calls = 0;
    const Result<void> done = guarded([&] { ++calls; });
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, 1);
}

TEST(Guarded, TurnsWhatIsThrownIntoTheFailure)
{
    const struct {
        const char* what;
        std::function<void()> thrower;
        // An exception that knows no step of its own, such as length_error, puts its what() text
        // here and leaves the cause empty.
        std::string step;
        std::string cause;
        int status;
    } cases[] = {
        {"a thrown failure",
         [] {
             throw ThrownFailure({"The delta download failed", "refused"});
         },
         "The delta download failed", "refused", 0},
        {"a transfer's failure", [] { throw statusError(500); }, "Server answered HTTP 500", "HTTP status 500", 500},
        {"a transfer cut off", [] { throw HttpError(HttpStep::CutShort, "5 of 9 bytes"); },
         httpStepWords(HttpStep::CutShort), "5 of 9 bytes", 0},
        {"a file system error",
         [] { throw std::filesystem::filesystem_error("cannot create", std::make_error_code(std::errc::io_error)); },
         std::filesystem::filesystem_error("cannot create", std::make_error_code(std::errc::io_error)).what(), "", 0},
        {"any other exception", [] { throw std::length_error("too long"); }, "too long", "", 0},
    };
    for (const auto& c : cases) {
        const Result<int> result = guarded([&]() -> int {
            c.thrower();
            // Reached only if the thrower did not throw; the result then holds 1 and the ASSERT
            // below stops the test.
            return 1;
        });
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.failure().step, c.step) << c.what;
        EXPECT_EQ(result.failure().cause, c.cause) << c.what;
        EXPECT_EQ(result.failure().status, c.status) << c.what;
    }
}

} // namespace
