// Launcher releases served by hand from the test server, as a host of older
// publishing tools serves one: the manifest as /launcher/latest.json,
// unsigned, and the jar as /launcher/latest.jar alone. (Releases published by
// the real tools, which also write each jar at its versioned path:
// publish_tool.h.)
#pragma once

#include <string>
#include <vector>

inline const std::string MANIFEST_PATH = "/launcher/latest.json";
inline const std::string JAR_PATH = "/launcher/latest.jar";

// Where the publishing tool writes a release's jar, and the program fetches it first.
std::string releaseJarPath(const std::string& version);

// The requests of launcher jars the server got, at either path ("GET <path>"), in order.
std::vector<std::string> jarRequests();

// The requests of the reports of first starts the server got ("GET <path>"), in order.
std::vector<std::string> reportRequests();

// A release; each member of its manifest but the version is written as it
// stands (a JSON string or number's text), and left out when empty.
struct Release {
    std::string version;
    std::string jar{}; // none served when empty
    std::string sha256{};
    std::string size{};
    std::string java{};
    std::string rollout{};
};

// The release with its manifest naming the jar's digest and size.
Release checked(Release release);

// The release's manifest.
std::string manifestOf(const Release& release);

// Serves the release's manifest, and its jar when it has one.
void serveRelease(const Release& release);
