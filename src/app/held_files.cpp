/*
 * Ties the settings for waiting on held files to one object's lifetime: the constructor installs
 * limits and two callbacks, one printing and one logging, and the destructor replaces them with
 * empty ones. The logging callback keeps a reference to the run log, so the log must outlive the
 * watch.
 */
#include "app/held_files.h"

#include "app/console.h"
#include "app/messages.h"
#include "settings/settings.h"

#include <cstdio>

HeldFilesWatch::HeldFilesWatch(RunLog& log)
{
    HeldFileLimits limits;
    limits.perFile = HELD_FILE_WAIT;
    limits.perRun = HELD_RUN_WAIT;
    configureHeldFiles(
        limits,
        {[](const std::filesystem::path& file) { printLine(message::waitingForRelease(file.filename().u8string())); },
         [&log](const HeldFileWait& wait) { log.write("held file", describeHeldFileWait(wait)); }});
}

HeldFilesWatch::~HeldFilesWatch()
{
    configureHeldFiles({}, {});
}

std::string describeHeldFileWait(const HeldFileWait& wait)
{
    char seconds[32];
    // The count is divided as a floating-point number to keep the tenths: 2340 reads "2.3".
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(wait.waited.count()) / 1000);
    std::string text = wait.file.u8string() + " was held by another program (Windows error "
                       + std::to_string(wait.error) + "); waited " + seconds + " s, "
                       + (wait.done ? "then it went through" : "in vain");
    if (wait.holders.empty()) return text + "; the system did not tell who held it";
    text += "; held by ";
    for (std::size_t i = 0; i < wait.holders.size(); ++i) text += (i ? ", " : "") + wait.holders[i];
    return text;
}
