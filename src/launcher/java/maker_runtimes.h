// The Java runtimes the maker ships, as the install folder holds them: each
// unpacked into runtimes/<version>/ (three numbers, "21.0.5"), only once it
// was whole and answered (an unpack goes to runtimes/.<version>.unpacking/
// first), and the archive of the one in use kept beside it as
// runtimes/<version>.zip, for the next runtime to be built from. Old ones go
// as old jars do: the one in use and the newest before it stay.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// <install folder>/runtimes.
std::filesystem::path makerRuntimesFolder(const std::filesystem::path& installDir);

// A runtime's version as its folder is named: three numbers without leading
// zeros.
bool isRuntimeVersion(const std::string& text);

struct MakerRuntime {
    std::string version;
    std::filesystem::path home; // its folder
};

// The runtime of the highest version in the folder; nothing when there is none.
std::optional<MakerRuntime> newestMakerRuntime(const std::filesystem::path& folder);

// <folder>/<version>.zip: the archive a runtime came in.
std::filesystem::path makerRuntimeArchive(const std::filesystem::path& folder, const std::string& version);

// Once the runtime of this version is installed: removes the runtimes older
// than it but the newest of them, the archives and partial downloads of
// every other version, and what an unpack or a removal cut short left. A
// runtime in use elsewhere (a launcher started with it) is moved aside
// before it is removed, so that a removal that cannot go through leaves it
// whole or leaves nothing under its name. Each is tried once; nothing here
// throws or reports.
void removeOldMakerRuntimes(const std::filesystem::path& folder, const std::string& installed);
