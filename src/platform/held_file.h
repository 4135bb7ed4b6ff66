// Files held by other programs. On Windows a virus scanner, a sync client, an
// indexer or a running launcher may hold a file open without sharing its
// deletion; renaming or removing it then fails (errors 32 and 33, or 5 for a
// file whose delete is pending) until it is let go. The operations that must
// go through (a download taking its final name, a record written, a part
// started anew, the program's own file swapped) are retried on such an error
// with a growing pause, within a limit per file and one per run. Other
// errors are never retried, nor is clean-up: what is held stays for a later
// run. Elsewhere files are not held, and nothing waits.
#pragma once

#include "platform/plain_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

// What one try of an operation on a file met.
enum class FileTry {
    Done,
    Held,   // another program holds the file: the try may go through later
    Failed, // for good
};

// Windows' answer for a failed rename or removal: 32 and 33 are held; 5 is
// held only while the file exists and is not read-only (a delete pending),
// since a read-only file or a missing permission never clears.
FileTry windowsFileTry(unsigned long error, bool exists, bool readOnly);

// One wait for a held file, as the log tells it.
struct HeldFileWait {
    std::filesystem::path file;
    unsigned long error = 0; // the last error of a held try
    std::chrono::milliseconds waited{0};
    bool done = false;                // the operation went through
    std::vector<std::string> holders; // the programs holding it, where the system tells
};

// What the program does while it waits: told once per file when a wait
// passes the notice time, and of each wait's end.
struct HeldFileWatcher {
    std::function<void(const std::filesystem::path& file)> stillWaiting;
    std::function<void(const HeldFileWait& wait)> waited;
};

struct HeldFileLimits {
    std::chrono::milliseconds perFile{15000};
    std::chrono::milliseconds perRun{30000};
    std::chrono::milliseconds notice{2000};
    std::chrono::milliseconds firstPause{50};
    std::chrono::milliseconds longestPause{1000};
};

// The waits of one run: the run's limit is shared by all its files.
class HeldFiles {
public:
    using Clock = std::chrono::steady_clock;
    // sleep and now stand in for the clock in tests; holders tells which
    // programs hold a file, asked when a wait begins; each may be empty.
    struct Hooks {
        std::function<void(std::chrono::milliseconds)> sleep;
        std::function<Clock::time_point()> now;
        std::function<std::vector<std::string>(const std::filesystem::path&)> holders;
    };

    explicit HeldFiles(HeldFileLimits limits = {}, HeldFileWatcher watcher = {}, Hooks hooks = {});

    // Tries the operation on the file until it is done or fails for good,
    // waiting while it is held, within the limits: whether it was done.
    // error receives each try's error code.
    bool retry(const std::filesystem::path& file, const std::function<FileTry(unsigned long& error)>& operation);

private:
    HeldFileLimits limits_;
    HeldFileWatcher watcher_;
    Hooks hooks_;
    std::chrono::milliseconds spent_{0};
    std::set<std::filesystem::path> announced_;
};

// Renames from to to, replacing what is there, durably (MoveFileExW on
// Windows), waiting while another program holds the file: false when it could
// not. The file whose operation waits, for the watcher, is from.
bool renameWaiting(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file (a link itself, never what it leads to), waiting while
// another program holds it: true when it is gone, or was never there.
bool removeWaiting(const std::filesystem::path& file);

// Opens the file for reading as openPlainFile does, waiting while another
// program holds it without sharing its reading: the stream, or nothing with
// why in problem (the system's error, its code and words).
UniqueFile openForReadingWaiting(const std::filesystem::path& file, std::string& problem);

// How a try of an operation on the file that failed with this system error
// ends: on Windows held or failed (see windowsFileTry), elsewhere failed.
FileTry failedTry(const std::filesystem::path& file, unsigned long error);

// The programs that hold the file, as far as the system tells (Windows'
// Restart Manager, loaded from System32 only when asked); none elsewhere.
std::vector<std::string> programsHolding(const std::filesystem::path& file);

// The run's waits, as the program configured them at its start (by default:
// the limits above, told to no one).
HeldFiles& heldFiles();
void configureHeldFiles(HeldFileLimits limits, HeldFileWatcher watcher);
