// Launcher releases served by hand from the test server, as the update
// server serves a published one: the manifest as /launcher/latest.json,
// unsigned, and the jar as /launcher/latest.jar. (Releases published by the
// real tools: publish_tool.h.)
#pragma once

#include <string>

inline const std::string MANIFEST_PATH = "/launcher/latest.json";
inline const std::string JAR_PATH = "/launcher/latest.jar";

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
