// What the run shows of files held by other programs: a line on standard
// output once a wait for a file passes 2 s (once per file), and a log line
// for each wait: the file, the error, how long it waited, how it ended, and
// which programs held the file where the system tells.
#pragma once

#include "app/run_log.h"
#include "platform/held_file.h"

#include <string>

// While it lives, the run's file operations wait for held files within the
// built-in limits, told to the console and this log.
class HeldFilesWatch {
public:
    explicit HeldFilesWatch(RunLog& log);
    ~HeldFilesWatch();
    HeldFilesWatch(const HeldFilesWatch&) = delete;
    HeldFilesWatch& operator=(const HeldFilesWatch&) = delete;
};

// The log's account of one wait.
std::string describeHeldFileWait(const HeldFileWait& wait);
