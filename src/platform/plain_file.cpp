/*
 * Reads a bounded part of a file, from its start or its end, through openPlainFile.
 */
#include "platform/plain_file.h"

#include "base/file_text.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string readPart(const fs::path& file, std::uintmax_t start, std::size_t limit)
{
    const UniqueFile in = openPlainFile(file, FileAccess::Read);
    if (!in || (start > 0 && !seekFile(in.get(), start))) return "";
    // The text is sized for the limit first, then cut to the bytes that were read.
    std::string text(limit, '\0');
    text.resize(std::fread(text.data(), 1, limit, in.get()));
    return text;
}

} // namespace

std::string readFileStart(const fs::path& file, std::size_t limit)
{
    return readPart(file, 0, limit);
}

std::string lastLines(const fs::path& file, std::size_t lines, std::size_t bytes)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) return "";
    // With 1000 bytes in the file and bytes at 300, reading starts at 700; a start above 0 tells
    // lastLinesOf that the first line may be cut.
    const std::uintmax_t start = size > bytes ? size - bytes : 0;
    return lastLinesOf(readPart(file, start, static_cast<std::size_t>(size - start)), lines, start > 0);
}
