/*
 * Records nothing: whatever the arguments, the answer is NoEntry.
 */
#include "platform/installed_app.h"

InstalledAppRecord recordInstalledVersion(const std::string&, const std::filesystem::path&, const std::string&)
{
    return {InstalledAppRecord::Kind::NoEntry};
}
