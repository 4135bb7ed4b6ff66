// The owners of files and folders, as Windows keeps them in their security
// descriptors.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

// The SID as text ("S-1-5-…"); "" when it cannot be told.
std::string sidText(PSID sid);

// The owner of an open file or folder (opened with READ_CONTROL), as SID
// text; nothing when it cannot be read.
std::optional<std::string> ownerOf(HANDLE file);

// The same of a name (what a reparse point leads to).
std::optional<std::string> ownerOf(const std::filesystem::path& file);
