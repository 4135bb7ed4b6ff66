/*
 * Tells whether standard input or output is a terminal, and writes text to standard output or
 * error, flushed at once.
 */
#include "platform/terminal.h"

#include <cstdio>
#include <unistd.h>

bool standardInputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void writeStandard(StandardStream stream, const std::string& text)
{
    std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}
