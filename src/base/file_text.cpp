#include "base/file_text.h"

#include <algorithm>

std::string lastLinesOf(std::string text, std::size_t lines, bool cut)
{
    if (cut) text.erase(0, std::min(text.size(), text.find('\n') + 1));

    // Back from the end, past the last line's own line end.
    std::size_t from = text.size();
    if (from > 0 && text[from - 1] == '\n') --from;
    for (std::size_t taken = 0; taken < lines && from > 0; ++taken) {
        const auto end = text.rfind('\n', from - 1);
        from = end == std::string::npos ? 0 : end;
    }
    if (from > 0) ++from;
    return text.substr(from);
}
