// Runs tools/publish-launcher as a maker would, with the system's python3.
#pragma once

#include "e2e/process.h"

#include <filesystem>
#include <string>

// The test server's host and port, as the jar's address names it.
extern const std::string TEST_HOST;

// A file of tests/support/keys, such as "release-a.pem".
std::filesystem::path testKey(const std::string& name);

// Publishes the jar as the version in the web root; signs the release with
// signKey when one is given; java, when given, is the --java option.
ProgramResult publishLauncher(const std::filesystem::path& jar, const std::string& version,
                              const std::filesystem::path& webRoot, const std::string& host = TEST_HOST,
                              const std::filesystem::path& signKey = {}, const std::string& java = {});
