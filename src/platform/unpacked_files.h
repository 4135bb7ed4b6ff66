// What unpacking a folder of files needs of the system beyond plain files
// (plain_file.h): whether names that differ in case alone name one file,
// marking a file as a program its owner may run, making what was written
// durable, and moving a whole folder into place.
#pragma once

#include <filesystem>

// True where two names that differ in case alone name one file (Windows).
extern const bool NAMES_IGNORE_CASE;

// Lets the file's owner run it as a program (POSIX: mode 0700, as a plain
// file of the owner's alone); nothing where files need no such mark. False
// when it could not.
bool markExecutable(const std::filesystem::path& file);

// Writes what the system holds of the file to disk; false when it cannot.
// The name is never followed when it is a link.
bool syncFile(const std::filesystem::path& file);

// The same for the entries of a folder (POSIX); nothing to do on Windows,
// where a rename made with write-through is durable.
bool syncFolder(const std::filesystem::path& folder);

// Renames the folder to a name where nothing is, durably, waiting while
// another program holds a file in it (held_file.h): false when it could not.
bool renameFolderWaiting(const std::filesystem::path& from, const std::filesystem::path& to);
