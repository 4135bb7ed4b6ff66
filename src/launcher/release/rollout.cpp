/*
 * Decides whether an install gets a release yet, by hashing its id with the version into a bucket
 * and comparing that with the rollout.
 */
#include "launcher/release/rollout.h"

#include "platform/sha256.h"

namespace {

constexpr int EVERY_INSTALL = 100;

} // namespace

std::uint32_t rolloutBucket(const std::string& installId, const std::string& version)
{
    Sha256 sha;
    const std::string text = installId + "\n" + version;
    sha.update(text.data(), text.size());
    const auto digest = sha.digest();
    const std::uint32_t first = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16)
                                | (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
    return first % ROLLOUT_BUCKETS;
}

Offer offerTo(const std::string& installId, const Manifest& release)
{
    const int rollout = release.rollout.value_or(EVERY_INSTALL);
    // The bucket reported here is one past the last real one, 9999.
    if (installId.empty()) return {rollout >= EVERY_INSTALL, ROLLOUT_BUCKETS, rollout};
    const std::uint32_t bucket = rolloutBucket(installId, release.version);
    // Each percent covers 100 buckets: at 12% bucket 1234 is refused (limit 1200), at 13% it is
    // offered. Raising the percentage never withdraws an offer.
    return {bucket < static_cast<std::uint32_t>(rollout) * (ROLLOUT_BUCKETS / EVERY_INSTALL), bucket, rollout};
}

std::string notOfferedYet(const Offer& offer)
{
    return "not offered yet: bucket " + std::to_string(offer.bucket) + " of " + std::to_string(ROLLOUT_BUCKETS)
           + ", rollout " + std::to_string(offer.rollout) + "%";
}
