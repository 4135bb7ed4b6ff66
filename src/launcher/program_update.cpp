#include "launcher/program_update.h"

#include "launcher/program_check.h"
#include "launcher/update_server.h"
#include "platform/download_file.h"
#include "platform/program_file.h"
#include "platform/sha256.h"

#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

fs::path newProgramPath(const fs::path& program)
{
    fs::path path = program;
    path += ".new";
    return path;
}

void removeProgramLeftovers(const fs::path& program)
{
    std::error_code ignored;
    if (const auto replaced = replacedProgramPath(program)) fs::remove(*replaced, ignored);
    const fs::path fresh = newProgramPath(program);
    fs::remove(fresh, ignored);
    fs::remove(fs::path(fresh) += ".part", ignored);
}

bool isProgramFileOf(const fs::path& program, const Manifest& release)
{
    std::error_code error;
    if (!release.size || fs::file_size(program, error) != *release.size || error) return false;
    std::ifstream in(program, std::ios::binary);
    Sha256 digest;
    std::vector<char> buffer(64 * 1024);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        digest.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return in.eof() && digest.hexDigest() == release.sha256;
}

std::optional<std::string> installProgram(const fs::path& program, const Manifest& release, const std::string& url)
{
    if (release.sha256.empty() || !release.size) return "the manifest names no digest and size";
    const fs::path replacement = newProgramPath(program);
    try {
        ProgramCheck check(release.sha256, *release.size);
        std::string failure;
        if (!downloadFile(url, updateServerOptions(), replacement, check, nullptr, &failure))
            return "the download failed: " + failure;
        replaceRunningProgram(program, replacement);
        return std::nullopt;
    } catch (const std::exception& error) {
        std::error_code ignored;
        fs::remove(replacement, ignored);
        return error.what();
    }
}
