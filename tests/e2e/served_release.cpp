/*
 * Builds a launcher release's manifest as JSON text, puts it and the jar on the test server, and
 * picks jar and report requests out of the server's log.
 */
#include "e2e/served_release.h"

#include "support/test_support.h"

std::string releaseJarPath(const std::string& version)
{
    return "/launcher/releases/kelvralauncher_" + version + ".jar";
}

std::vector<std::string> jarRequests()
{
    std::vector<std::string> requests;
    for (const std::string& line : test_support::requestLog()) {
        // Keeps what stands before the first tab; without a tab, find gives npos and the whole
        // line stays.
        const std::string request = line.substr(0, line.find('\t'));
        if (request == "GET " + JAR_PATH || request.rfind("GET /launcher/releases/", 0) == 0)
            requests.push_back(request);
    }
    return requests;
}

std::vector<std::string> reportRequests()
{
    std::vector<std::string> requests;
    for (const std::string& line : test_support::requestLog())
        if (line.rfind("GET /launcher/health/", 0) == 0) requests.push_back(line.substr(0, line.find('\t')));
    return requests;
}

Release checked(Release release)
{
    // Works on its own copy, so the caller's release stays as it was. Changing the jar afterwards
    // leaves both values stale.
    release.sha256 = test_support::sha256Of(release.jar);
    release.size = std::to_string(release.jar.size());
    return release;
}

std::string manifestOf(const Release& release)
{
    std::string text =
        "{\n  \"version\": \"" + release.version + "\",\n  \"url\": \"https://localhost" + JAR_PATH + "\"";
    // Each optional member brings its own leading comma, so leaving out any of them still gives
    // valid JSON.
    if (!release.sha256.empty()) text += ",\n  \"sha256\": \"" + release.sha256 + "\"";
    if (!release.size.empty()) text += ",\n  \"size\": " + release.size;
    if (!release.java.empty()) text += ",\n  \"java\": " + release.java;
    if (!release.rollout.empty()) text += ",\n  \"rollout\": " + release.rollout;
    return text + "\n}\n";
}

void serveRelease(const Release& release)
{
    test_support::serve(MANIFEST_PATH, manifestOf(release));
    if (!release.jar.empty()) test_support::serve(JAR_PATH, release.jar);
}
