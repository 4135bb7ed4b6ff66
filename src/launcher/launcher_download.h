// Puts the latest launcher jar into the install directory under the name of
// the given version text, showing its progress on a console. Only a zip
// archive (with the expected SHA-256 digest, when one is given) replaces what
// was there. Never throws; false when nothing usable was stored.
#pragma once

#include <filesystem>
#include <string>

bool downloadLauncher(const std::string& versionText, const std::string& expectedSha256,
                      const std::filesystem::path& installDir);
