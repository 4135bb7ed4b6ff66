#include "launcher/release/rollout.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

TEST(RolloutBucket, IsTheDigestsFirstFourBytesModuloTenThousand)
{
    // Worked out apart from the program, with Python's hashlib.
    const struct {
        std::string id;
        std::string version;
        std::uint32_t bucket;
    } cases[] = {
        {"00000000000000000000000000000000", "1.4.2", 8596},
        {"0123456789abcdef0123456789abcdef", "1.4.2", 5566},
        {"0123456789abcdef0123456789abcdef", "1.4.3", 7621},
        {"ffffffffffffffffffffffffffffffff", "2.0.0", 7465},
    };
    for (const auto& c : cases) EXPECT_EQ(rolloutBucket(c.id, c.version), c.bucket) << c.id << " " << c.version;
}

TEST(RolloutBucket, OffersEachReleaseToItsShareOfRandomInstalls)
{
    constexpr int INSTALLS = 100000;
    std::mt19937_64 generator(20261216);
    std::vector<std::string> ids;
    for (int i = 0; i < INSTALLS; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                      static_cast<unsigned long long>(generator()));
        ids.push_back(id);
    }
    for (const int rollout : {1, 10, 50, 90}) {
        Manifest release;
        release.version = "2.0." + std::to_string(rollout);
        release.rollout = rollout;
        int offered = 0;
        for (const auto& id : ids) offered += offerTo(id, release).offered ? 1 : 0;
        EXPECT_LE(std::abs(100.0 * offered / INSTALLS - rollout), 0.5) << "rollout " << rollout << ": " << offered;
    }
}

TEST(OfferTo, FollowsTheRolloutAndTheBucket)
{
    const std::string id = "0123456789abcdef0123456789abcdef"; // bucket 5566 for 1.4.2
    const struct {
        const char* what;
        std::string id;
        std::optional<int> rollout;
        bool offered;
    } cases[] = {
        {"no rollout named", id, std::nullopt, true},
        {"rollout 100", id, 100, true},
        {"rollout 0", id, 0, false},
        {"rollout just past the bucket", id, 56, true},
        {"rollout just short of it", id, 55, false},
        {"no id: everyone only", "", 99, false},
        {"no id, every install", "", 100, true},
    };
    for (const auto& c : cases) {
        Manifest release;
        release.version = "1.4.2";
        release.rollout = c.rollout;
        const Offer offer = offerTo(c.id, release);
        EXPECT_EQ(offer.offered, c.offered) << c.what;
        EXPECT_EQ(offer.rollout, c.rollout.value_or(100)) << c.what;
    }
    Manifest staged;
    staged.version = "1.4.2";
    staged.rollout = 5;
    EXPECT_EQ(notOfferedYet(offerTo(id, staged)), "not offered yet: bucket 5566 of 10000, rollout 5%");
}

} // namespace
