// The server in memory that the transfer rules are tested against keeps the
// range rules of the loopback test server: the same table of cases.
#include "support/memory_server.h"
#include "support/range_cases.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryServer, KeepsTheRangeRulesOfTheTestServer)
{
    test_support::MemoryServer server(test_support::rangeCaseFile(), "\"v1\"", "Tue, 15 Nov 1994 12:45:26 GMT");
    test_support::expectRangeCases(server.stream());
}

} // namespace
