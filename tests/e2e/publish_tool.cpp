#include "e2e/publish_tool.h"

#include <vector>

namespace fs = std::filesystem;

const std::string TEST_HOST = "localhost:" + std::to_string(KELVRA_TEST_PORT);

fs::path testKey(const std::string& name)
{
    return fs::path(KELVRA_SOURCE_DIR) / "tests" / "support" / "keys" / name;
}

ProgramResult publishLauncher(const fs::path& jar, const std::string& version, const fs::path& webRoot,
                              const std::string& host, const fs::path& signKey, const std::string& java)
{
    std::vector<std::string> argv = {(fs::path(KELVRA_SOURCE_DIR) / "tools" / "publish-launcher").string()};
    if (!host.empty()) argv.insert(argv.end(), {"--host", host});
    if (!signKey.empty()) argv.insert(argv.end(), {"--sign-key", signKey.string()});
    if (!java.empty()) argv.insert(argv.end(), {"--java", java});
    argv.insert(argv.end(), {jar.string(), version, webRoot.string()});
    return runProgram(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
}
