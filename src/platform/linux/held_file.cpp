#include "platform/held_file.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

// No program holds a file here: a rename or removal does not wait for readers.
std::vector<std::string> programsHolding(const std::filesystem::path&)
{
    return {};
}

bool renameWaiting(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeWaiting(const std::filesystem::path& file)
{
    return unlink(file.c_str()) == 0 || errno == ENOENT;
}

FileTry failedTry(const std::filesystem::path&, unsigned long)
{
    return FileTry::Failed;
}
