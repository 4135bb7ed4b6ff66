// The standard streams as a person sees them: whether standard input and
// output are a console or terminal that a person uses, and text written to
// standard output or error.
#pragma once

#include <string>

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

enum class StandardStream { Output, Error };

// Writes UTF-8 text to the stream and flushes it. On a Windows console the
// text goes as UTF-16 (WriteConsoleW), each line end as CR LF, so that every
// character shows as it is, whatever the console's code page; anywhere else
// (a pipe, a file, a Linux terminal) as its UTF-8 bytes, line ends as the C
// runtime writes them (CR LF on Windows).
void writeStandard(StandardStream stream, const std::string& text);
