// The names of files that live beside another: the path with a suffix added
// to its file name ("x.jar" → "x.jar.part").
#pragma once

#include <filesystem>

inline std::filesystem::path withSuffix(std::filesystem::path path, const char* suffix)
{
    path += suffix;
    return path;
}
