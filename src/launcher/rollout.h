// Staged rollout: a release whose manifest names a rollout percentage is
// offered to that share of the installs, each placed in every release's own
// order by its install id.
//
// The install id is 128 random bits from the system's generator, in
// hexadecimal, made on an install folder's first run and kept in
// <install folder>/install-id. It never leaves the machine.
//
// An install's bucket for a release is the first four bytes of the SHA-256
// of id + "\n" + version, read big-endian, modulo 10000; the release is
// offered when the bucket is below rollout x 100. A manifest naming no
// rollout is offered to every install.
#pragma once

#include "launcher/manifest.h"
#include "transfer/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

inline const std::string INSTALL_ID_FILE = "install-id";
constexpr std::uint32_t ROLLOUT_BUCKETS = 10000;

// The id kept in the folder; when there is none that reads as one (32
// hexadecimal digits), a new one, stored for the runs to come. An id that
// cannot be stored is still this run's. Fails only when the system's
// generator does.
Result<std::string> installId(const std::filesystem::path& folder);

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
