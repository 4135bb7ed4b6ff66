// This program's own executable file, and putting a new one in its place
// while the program runs. Windows lets a running program's file be renamed
// but not replaced: the file moves aside to <program>.old, which a later run
// removes, and the new one takes its name. Elsewhere the new file is renamed
// over the running one, whose process keeps its own copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

std::filesystem::path ownProgramFile();

// Why the file that ownProgramFile() names is not this program's own, or
// nothing when it is. Linux names the program a process was started from:
// started through the dynamic loader (ld-linux-x86-64.so.2 ./program), that
// is the loader, so the file mapped at this program's code must be the same
// file (device and inode). Nothing then may replace that file or end the
// processes of its name.
std::optional<std::string> ownProgramFileProblem();

// Where a replaced program's file is left: <program>.old on Windows; nothing
// elsewhere, where no such file is made.
std::optional<std::filesystem::path> replacedProgramPath(const std::filesystem::path& program);

// Why this user cannot replace the program's file with replacement, a file
// beside it, or nothing when they can: the program must be a regular file
// that they may write, and replacement a file they can create.
std::optional<std::string> replaceProblem(const std::filesystem::path& program,
                                          const std::filesystem::path& replacement);

// Puts replacement in the program's place. Throws
// std::filesystem::filesystem_error when it could not, with the program's
// file under its name as before (Windows: moved back when the new file could
// not take its name).
void replaceRunningProgram(const std::filesystem::path& program, const std::filesystem::path& replacement);
