#include "transfer/guarded.h"

#include <gtest/gtest.h>

namespace {

TEST(FailureOf, IsTheTransfersStepInThePlatformsWordsAndItsCause)
{
    const Failure cut = failureOf(HttpError(HttpStep::ReadBody, "curl error 18: cut"));
    EXPECT_EQ(cut.step, httpStepWords(HttpStep::ReadBody));
    EXPECT_EQ(cut.cause, "curl error 18: cut");
    const Failure status = failureOf(statusError(404));
    EXPECT_EQ(describe(status), "Server answered HTTP 404: HTTP status 404");
}

TEST(ThrownFailure, CarriesTheFailureAsItIs)
{
    const ThrownFailure thrown({"The delta download failed", "the installed jar could not be read"});
    EXPECT_EQ(thrown.failure().step, "The delta download failed");
    EXPECT_EQ(thrown.failure().cause, "the installed jar could not be read");
    EXPECT_STREQ(thrown.what(), "The delta download failed: the installed jar could not be read");
}

} // namespace
