// Files of the install folder, opened as plain files only. A name that is a
// link (on Windows, a reparse point: a symbolic link or a junction) is never
// followed: opening it fails, so a link planted under a name the program uses
// cannot make it read or write another file. Files it creates are readable
// and writable by their owner only (POSIX mode 0600; on Windows they take the
// folder's access list).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

enum class FileAccess {
    Read,      // an existing file, from its start
    Append,    // writes go after its content; created when missing
    CreateNew, // created, and refused when anything is at the name
};

// An stdio stream of the file, binary; null when it cannot be opened (errno
// says why: ELOOP for a link).
UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access);

// Moves the stream to this byte of its file (a 64-bit offset on every
// platform); false when it cannot.
bool seekFile(std::FILE* file, std::uint64_t offset);

// True when the name is a link (a reparse point on Windows); false when it
// is anything else or nothing.
bool isLink(const std::filesystem::path& file);
