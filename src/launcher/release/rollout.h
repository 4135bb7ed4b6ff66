// Staged rollout: a release whose manifest names a rollout percentage is
// offered to that share of the installs, each placed in every release's own
// order by its install id (launcher/install/install_id.h).
//
// An install's bucket for a release is the first four bytes of the SHA-256
// of id + "\n" + version, read big-endian, modulo 10000; the release is
// offered when the bucket is below rollout x 100. A manifest naming no
// rollout is offered to every install.
#pragma once

#include "launcher/release/manifest.h"

#include <cstdint>
#include <string>

constexpr std::uint32_t ROLLOUT_BUCKETS = 10000;

std::uint32_t rolloutBucket(const std::string& installId, const std::string& version);

struct Offer {
    bool offered = true;
    std::uint32_t bucket = 0;
    int rollout = 100; // percent
};

// Whether the release is offered to the install with this id. An empty id
// (none could be made) is offered only what is published to every install.
Offer offerTo(const std::string& installId, const Manifest& release);

// What the log says of an offer not made yet.
std::string notOfferedYet(const Offer& offer);
