/*
 * Appends ".old" to the whole name, so app.exe gives app.exe.old.
 */
#include "platform/program_file.h"

std::filesystem::path replacedProgramPath(const std::filesystem::path& program)
{
    std::filesystem::path old = program;
    old += ".old";
    return old;
}
