// The report of a first start, sent to the test server.
#include "launcher/release/health_report.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace test_support;

class HealthReport : public ::testing::Test {
protected:
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }
};

// Any answer is the report's end, whatever its status; only a report that
// got none fails.
TEST_F(HealthReport, GivesWhateverStatusTheServerAnswered)
{
    const std::string path = "/launcher/health/1.5.0/started";
    EXPECT_EQ(*sendHealthReport(serverUrl(path)), 404);
    serve(path, "a body that is not read");
    EXPECT_EQ(*sendHealthReport(serverUrl(path)), 200);
    setMode(path, "500");
    EXPECT_EQ(*sendHealthReport(serverUrl(path)), 500);
    setMode(path, "redirect-https");
    serve(path + ".moved", "");
    EXPECT_EQ(*sendHealthReport(serverUrl(path)), 200);
    EXPECT_EQ(requestLog().size(), 5u);

    setDown(true);
    const auto unreachable = sendHealthReport(serverUrl(path));
    setDown(false);
    ASSERT_FALSE(unreachable);
    EXPECT_FALSE(unreachable.failure().step.empty());
}

} // namespace
