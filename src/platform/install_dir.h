// The install directory of launcher jars, from the platform's idea of the
// user's profile: %USERPROFILE%\Kelvra_Launcher on Windows (taken in UTF-16),
// $XDG_DATA_HOME/Kelvra_Launcher or ~/.local/share/Kelvra_Launcher elsewhere.
#pragma once

#include <filesystem>

std::filesystem::path installDirectory();
