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

// Where a replaced program's file is left (Windows): <program>.old.
std::filesystem::path replacedProgramPath(const std::filesystem::path& program);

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
