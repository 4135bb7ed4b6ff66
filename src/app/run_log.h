// The log of each run, <install dir>/bootstrapper.log, for users asking for
// help and for the maker's support: a line per stage, with the time, the
// program's version and platform, and the causes that the console's general
// sentences leave out. It never holds secrets: addresses lose their query,
// and every line loses the user:password@ of any address in it.
// Once past LOG_LIMIT it is rolled over to bootstrapper.log.1, so at most two
// files exist. It is a plain file of its owner's: a link at its name is never
// followed. Writing it never changes the run: when it cannot be written, the
// lines are dropped.
#pragma once

#include "platform/plain_file.h"

#include <cstdint>
#include <filesystem>
#include <string>

constexpr std::uintmax_t LOG_LIMIT = 256 * 1024;

class RunLog {
public:
    explicit RunLog(const std::filesystem::path& installDir);

    void write(const std::string& stage, const std::string& text);

    // The log's file; whether this run writes it (false when it could not be
    // opened, and its lines are dropped).
    const std::filesystem::path& file() const { return file_; }
    bool writing() const { return static_cast<bool>(out_); }

private:
    std::filesystem::path file_;
    UniqueFile out_;
};

// An address as the log may show it: without its query or fragment.
std::string loggedAddress(const std::string& url);

// The text without the credentials of the addresses in it: the user:password@
// (or user@) after each "scheme://", and the user:password@ that starts a word
// without a scheme, such as a proxy's "user:password@host:port". Words end at
// white space and quotes; an '@' in a path stays.
std::string withoutCredentials(const std::string& text);
