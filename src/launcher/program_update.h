// This program's own update: the release a signed manifest names is
// downloaded beside the running program, held to the signed size and digest,
// and put in its place (see platform/program_file.h).
#pragma once

#include "launcher/manifest.h"

#include <filesystem>
#include <optional>
#include <string>

// <program>.new: where the new program is downloaded (through
// <program>.new.part) and checked before it takes the program's place.
std::filesystem::path newProgramPath(const std::filesystem::path& program);

// Removes what an earlier update left beside the program, and only that: the
// replaced file where the platform makes one (Windows: <program>.old), and a
// new one, whole or partly downloaded, that never took its place. Never throws.
void removeProgramLeftovers(const std::filesystem::path& program);

// Whether the program's file is the release: a release published under a
// version other than its program's own would otherwise replace it with itself.
bool isProgramFileOf(const std::filesystem::path& program, const Manifest& release);

// Downloads the release from url and puts it in the program's place. Nothing
// when done; else why not, with the program's file as it was. Never throws.
std::optional<std::string> installProgram(const std::filesystem::path& program, const Manifest& release,
                                          const std::string& url = BOOTSTRAPPER_URL);
