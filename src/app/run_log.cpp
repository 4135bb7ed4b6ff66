#include "app/run_log.h"

#include "settings/settings.h"

#include <ctime>

namespace fs = std::filesystem;

namespace {

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

} // namespace

RunLog::RunLog(const fs::path& installDir)
{
    std::error_code error;
    fs::create_directories(installDir, error);
    const fs::path file = installDir / "bootstrapper.log";
    if (fs::is_regular_file(file, error) && fs::file_size(file, error) > LOG_LIMIT && !error) {
        const fs::path older = installDir / "bootstrapper.log.1";
        fs::remove(older, error); // a rename does not replace a file on Windows
        fs::rename(file, older, error);
    }
    out_.open(file, std::ios::binary | std::ios::app);
}

void RunLog::write(const std::string& stage, const std::string& text)
{
    if (!out_) return;
    out_ << utcNow() << ' ' << BOOTSTRAPPER_VERSION << ' ' << PLATFORM_NAME << ' ' << stage << ": " << text << '\n';
    out_.flush();
}

std::string loggedAddress(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}
