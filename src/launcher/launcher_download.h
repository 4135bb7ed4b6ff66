// Puts the latest launcher jar into the install directory under the name of
// the given version text. Never throws; false when nothing usable was stored.
#pragma once

#include "bootstrap/settings.h"

#include <filesystem>
#include <string>

bool downloadLauncher(const std::string& versionText,
                      const std::filesystem::path& installDir = INSTALL_DIR);
