// The install id: 128 random bits from the system's generator, in
// hexadecimal, made on an install folder's first run and kept in
// <install folder>/install-id. It places the install in each staged
// release's order (launcher/release/rollout.h), and never leaves the machine.
#pragma once

#include "transfer/result.h"

#include <filesystem>
#include <string>

inline const std::string INSTALL_ID_FILE = "install-id";

// The id kept in the folder; when there is none that reads as one (32
// hexadecimal digits), a new one, stored for the runs to come. An id that
// cannot be stored is still this run's. Fails only when the system's
// generator does.
Result<std::string> installId(const std::filesystem::path& folder);
