// Console output: progress lines on standard output, error lines on standard
// error, each followed by a line end and flushed at once.
#pragma once

#include <string>

void printLine(const std::string& line);

// Writes "ERROR: " + message to standard error.
void printError(const std::string& message);
