/*
 * Checks the path that reports how a version fared: without a status it ends in started, with one
 * in did-not-start and the status as a query.
 */
#include "launcher/release/health_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HealthReportPath, NamesTheVersionAndTheOutcome)
{
    const struct {
        const char* name;
        std::string version;
        // The status is written as an unsigned 32-bit number, so negative ints come out large: -1
        // becomes 4294967295, and 0xC0000005, negative as an int, becomes 3221225477.
        std::optional<int> failedStatus;
        std::string path;
    } cases[] = {
        {"started", "1.5.0", std::nullopt, "/launcher/health/1.5.0/started"},
        {"a first install after a failed check", "0.0.0", std::nullopt, "/launcher/health/0.0.0/started"},
        {"status 1", "1.5.0", 1, "/launcher/health/1.5.0/did-not-start?status=1"},
        {"a version of every kind of character", "2.0.0-rc_1+b7", 3,
         "/launcher/health/2.0.0-rc_1+b7/did-not-start?status=3"},
        {"ended by a signal (128 + 9)", "1.5.0", 137, "/launcher/health/1.5.0/did-not-start?status=137"},
        {"a Windows status past 2^31 (0xC0000005)", "1.5.0", static_cast<int>(0xC0000005u),
         "/launcher/health/1.5.0/did-not-start?status=3221225477"},
        {"the highest Windows status", "1.5.0", -1, "/launcher/health/1.5.0/did-not-start?status=4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(healthReportPath(c.version, c.failedStatus), c.path) << c.name;
}

} // namespace
