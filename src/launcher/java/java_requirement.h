// The lowest Java release an installed launcher jar runs on, as the manifest
// that brought it named it, recorded beside the jar as <jar>.java (the number
// and a line end), so that a later run without the server still knows it;
// and the page where a Java release can be downloaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Nothing when no record is there or it does not read as a release.
std::optional<int> readJavaRequirement(const std::filesystem::path& jar);

// Records the requirement, or removes an old record when there is none.
// False when the record could not be written.
bool recordJavaRequirement(const std::filesystem::path& jar, std::optional<int> release);

// The text of a release number as manifests and records write it: 1 to 3
// digits without a leading zero; nothing for any other text.
std::optional<int> parseJavaRelease(const std::string& text);

// The download page of a Java release: the address (the build's
// JAVA_DOWNLOAD_URL) with each "{release}" in it replaced by the release's
// number.
std::string javaDownloadPage(const std::string& address, int release);
