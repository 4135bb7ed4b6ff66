// The Java runtime on the search path: the first folder of PATH that holds
// the runtime's program, when that program answers -version with a banner
// that names OpenJDK ("openjdk") or Oracle's runtime ("java version").
#pragma once

#include <filesystem>
#include <string>

// The runtime's folder, or an empty path when none answers.
std::filesystem::path findJava();

bool bannerNamesJava(const std::string& banner);
