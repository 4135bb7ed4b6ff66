// Files of the install folder, opened as plain files only. A name that is a
// link (on Windows, a reparse point: a symbolic link or a junction) is never
// followed: opening it fails, so a link planted under a name the program uses
// cannot make it read or write another file. Nor is a file opened that
// belongs to an owner not trusted (see trusted_owners.h): no one else's file
// is ever read or written as the program's. Files it creates are readable
// and writable by their owner only (POSIX mode 0600; on Windows they take the
// folder's access list).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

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
// says why: ELOOP for a link, EACCES for a file another user owns).
UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access);

// The same, with the system's error when it cannot be opened (on Windows its
// error code, such as 32 for a file that another program holds without
// sharing; elsewhere errno); 0 when it was.
UniqueFile openPlainFile(const std::filesystem::path& file, FileAccess access, unsigned long& error);

// Moves the stream to this byte of its file (a 64-bit offset on every
// platform); false when it cannot.
bool seekFile(std::FILE* file, std::uint64_t offset);

// Whether what the stream reads is a regular file: not a folder, pipe or device.
bool isRegularFile(std::FILE* file);

// True when the name is a link (a reparse point on Windows); false when it
// is anything else or nothing.
bool isLink(const std::filesystem::path& file);

// True when the file at the name (a link itself, not what it leads to)
// belongs to an owner not trusted; false when it is a trusted owner's, or
// its owner cannot be told.
bool ownedByAnother(const std::filesystem::path& file);

// Bounded reads of the small text files the program and the programs it
// starts write (records and captured output); a file that cannot be read, or
// whose name is a link, reads as "".

// The file's first bytes, at most limit of them.
std::string readFileStart(const std::filesystem::path& file, std::size_t limit);

// The last lines of a file, at most lines of its last bytes (a line cut by
// that start is left out when a line end follows).
std::string lastLines(const std::filesystem::path& file, std::size_t lines, std::size_t bytes);
