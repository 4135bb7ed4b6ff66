/*
 * Builds command lines for the publishing tools, runs them as child processes with a small fixed
 * environment, and reads or alters the text of the manifests that result. The publishing functions
 * share one argument order: options first, then the file, its version or platform, and the web
 * root. publishLauncher, publishBootstrapper and runPublishingTool end in runTool, which also
 * tidies the server's request log, while publishRuntime and signStatement call runProgram
 * directly. A tool that fails is reported through the returned ProgramResult, which the caller
 * must check; signStatement and statementOf throw instead.
 */
#include "e2e/publish_tool.h"

#include "launcher/release/manifest.h"
#include "support/test_support.h"

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

// Filled in during dynamic initialisation, so a static initialiser in another source file must not
// count on it being ready.
const std::string TEST_HOST = "localhost:" + std::to_string(KELVRA_TEST_PORT);

namespace {

// An empty name gives the tools folder itself, which signStatement uses as a Python import path.
fs::path tool(const std::string& name)
{
    return fs::path(KELVRA_SOURCE_DIR) / "tools" / name;
}

// KELVRA_E2E_CA_FILE is not among these, so liveHost hands its value over as an option.
const std::vector<std::string> TOOL_ENVIRONMENT = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};

// The test server's host, given as a maker gives theirs, with the test
// authority that vouches for it: the tools read what it serves first.
std::vector<std::string> liveHost(const std::string& host)
{
    const char* authority = std::getenv("KELVRA_E2E_CA_FILE");
    // Unset and empty count alike, and the throw comes before a tool is started.
    if (!authority || !*authority) throw std::runtime_error("KELVRA_E2E_CA_FILE is not set");
    return {"--host", host, "--ca-file", authority};
}

// Runs a tool as a maker would; its reads of what the test server serves
// are left out of the server's request log, which the tests read as the
// program's.
ProgramResult runTool(const std::vector<std::string>& argv)
{
    const ProgramResult result = runProgram(argv, TOOL_ENVIRONMENT);
    // Has to follow the run: requests the tool makes after this call would stay in the log and be
    // counted as the program's.
    test_support::forgetRequestsOf("Kelvra publishing tools");
    return result;
}

} // namespace

fs::path testKey(const std::string& name)
{
    return fs::path(KELVRA_SOURCE_DIR) / "tests" / "support" / "keys" / name;
}

ProgramResult publishLauncher(const fs::path& jar, const std::string& version, const fs::path& webRoot,
                              const std::string& host, const fs::path& signKey, const std::string& java,
                              const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {tool("publish-launcher").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // An empty host leaves out --ca-file as well, so such a call works without KELVRA_E2E_CA_FILE.
    if (!host.empty()) {
        const auto named = liveHost(host);
        argv.insert(argv.end(), named.begin(), named.end());
    }
    if (!signKey.empty()) argv.insert(argv.end(), {"--sign-key", signKey.string()});
    if (!java.empty()) argv.insert(argv.end(), {"--java", java});
    // With options {"--serial", "5"} and a key, the arguments end up as --serial 5 --host H
    // --ca-file C --sign-key K jar version webRoot.
    argv.insert(argv.end(), {jar.string(), version, webRoot.string()});
    return runTool(argv);
}

ProgramResult publishBootstrapper(const fs::path& program, const std::string& version, const fs::path& webRoot,
                                  const std::string& platform, const fs::path& signKey,
                                  const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {tool("publish-bootstrapper").string(), "--platform", platform};
    // The host is not a parameter here, so each call needs KELVRA_E2E_CA_FILE to be set.
    const auto named = liveHost(TEST_HOST);
    argv.insert(argv.end(), named.begin(), named.end());
    // The tests' Windows programs carry no Authenticode signature (tools/sign-exe's own test signs one).
    if (platform == "windows") argv.push_back("--unsigned-exe");
    argv.insert(argv.end(), options.begin(), options.end());
    if (!signKey.empty()) argv.insert(argv.end(), {"--sign-key", signKey.string()});
    argv.insert(argv.end(), {program.string(), version, webRoot.string()});
    return runTool(argv);
}

ProgramResult publishRuntime(const fs::path& runtime, const std::string& platform, const fs::path& webRoot,
                             const fs::path& signKey, const std::vector<std::string>& options)
{
    // The key goes in unconditionally, unlike in the two functions above, so callers must have one
    // to give.
    std::vector<std::string> argv = {tool("publish-runtime").string(), "--host", TEST_HOST, "--sign-key",
                                     signKey.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {runtime.string(), platform, webRoot.string()});
    return runProgram(argv, TOOL_ENVIRONMENT);
}

ProgramResult runPublishingTool(const std::string& name, const std::vector<std::string>& arguments)
{
    // No host, authority or key is added; the caller's arguments must hold whatever the tool
    // needs.
    std::vector<std::string> argv = {tool(name).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv);
}

std::string signStatement(const std::string& statement, const fs::path& key)
{
    // With -c, sys.argv[0] is "-c" itself, so the tools folder, key and statement are argv[1] to
    // argv[3]. The folder goes first in sys.path so that "publishing" is found there. The
    // statement is an argument of its own, not pasted into the script, so quotes in it need no
    // escaping.
    const auto result = runProgram({"/usr/bin/python3", "-c",
                                    "import sys; sys.path.insert(0, sys.argv[1]); import publishing as p; "
                                    "print(p.sign(p.read_signing_key(sys.argv[2]), sys.argv[3]))",
                                    tool("").string(), key.string(), statement},
                                   TOOL_ENVIRONMENT);
    if (result.status != 0) throw std::runtime_error("cannot sign: " + result.err);
    // print ends the signature with a newline, which must not get into a manifest.
    return result.out.substr(0, result.out.find('\n'));
}

std::string statementOf(const std::string& manifest, const std::string& kind)
{
    // Goes through the program's own reader and statement builder, so a test signs what the
    // program will compute. The same kind must go to both calls.
    const auto read = readManifest(manifest, kind, 0, {});
    if (!read) throw std::runtime_error("the manifest is not readable: " + manifest);
    return releaseStatement(kind, *read);
}

std::string member(const std::string& manifest, const std::string& name)
{
    std::smatch match;
    // Group 2 holds a string without its quotes, group 3 a number; the one that did not match is
    // empty, so joining them gives the value. For "size": 42 that is "" + "42". The name is used
    // as a regular expression, and the first match wins.
    const std::regex pattern("\"" + name + "\"\\s*:\\s*(\"([^\"]*)\"|([0-9]+))");
    return std::regex_search(manifest, match, pattern) ? match[2].str() + match[3].str() : "";
}

std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? test_support::readFile(entry.path()) : "<folder>";
    return files;
}

std::string withMember(const std::string& manifest, const std::string& name, const std::string& value)
{
    const std::string member = "\"" + name + "\"\\s*:\\s*(\"[^\"]*\"|[0-9]+)";
    // The comma before the member goes with it: {"a": 1, "b": 2} without b is {"a": 1}. A first
    // member has no comma before it and stays.
    if (value.empty()) return std::regex_replace(manifest, std::regex(",\\s*" + member), "");
    // The value goes in as raw JSON text, so strings must pass through quoted() first. A $ in it
    // would be read as a regex replacement code. A manifest without the member comes back
    // unchanged.
    return std::regex_replace(manifest, std::regex(member), "\"" + name + "\": " + value);
}

std::string quoted(const std::string& text)
{
    // Nothing is escaped, so the text must hold no quotes or backslashes.
    return "\"" + text + "\"";
}
