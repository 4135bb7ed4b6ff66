// Runs tools/publish-launcher, tools/publish-bootstrapper and
// tools/publish-runtime as a maker would, with the system's python3.
#pragma once

#include "e2e/process.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The test server's host and port, as the jar's address names it.
extern const std::string TEST_HOST;

// A file of tests/support/keys, such as "release-a.pem".
std::filesystem::path testKey(const std::string& name);

// Publishes the jar as the version in the web root; signs the release with
// signKey when one is given; java, when given, is the --java option; options
// go before the others (such as "--serial", "5"). A host given is named with
// the test authority as its --ca-file, as a maker names a staging host: the
// tool first reads what the test server serves there.
ProgramResult publishLauncher(const std::filesystem::path& jar, const std::string& version,
                              const std::filesystem::path& webRoot, const std::string& host = TEST_HOST,
                              const std::filesystem::path& signKey = {}, const std::string& java = {},
                              const std::vector<std::string>& options = {});

// Publishes the program as the platform's ("windows", "linux") bootstrapper
// of this version in the web root, signed with signKey when one is given,
// with the test server's host named as publishLauncher names it; a Windows
// program without an Authenticode signature, as the tests' are.
ProgramResult publishBootstrapper(const std::filesystem::path& program, const std::string& version,
                                  const std::filesystem::path& webRoot, const std::string& platform,
                                  const std::filesystem::path& signKey, const std::vector<std::string>& options = {});

// Publishes the runtime (a folder or an archive) as the platform's Java
// runtime in the web root, signed with signKey.
ProgramResult publishRuntime(const std::filesystem::path& runtime, const std::string& platform,
                             const std::filesystem::path& webRoot, const std::filesystem::path& signKey,
                             const std::vector<std::string>& options = {});

// Runs tools/<tool> with these arguments, as a maker would.
ProgramResult runPublishingTool(const std::string& tool, const std::vector<std::string>& arguments);

// The signature of a release statement (release_signature.h) by the private
// key, as the publishing tools sign: base64 of r || s.
std::string signStatement(const std::string& statement, const std::filesystem::path& key);

// The statement a manifest's signature must cover for this kind of release,
// from the values the program reads in it (any expiry taken as future).
std::string statementOf(const std::string& manifest, const std::string& kind);

// The value of a member of a manifest, a string or a number, or "" when there is none.
std::string member(const std::string& manifest, const std::string& name);

// Every file below a folder, by relative path, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

// The manifest with a member's value (its text after the colon) replaced, or
// without the member when the value is empty.
std::string withMember(const std::string& manifest, const std::string& name, const std::string& value);

std::string quoted(const std::string& text);
