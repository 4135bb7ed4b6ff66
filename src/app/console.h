// Console output: progress lines on standard output, error lines on standard
// error, each followed by a line end and flushed at once. The run's lines are
// kept, so that a console opened anew can show them again.
#pragma once

#include <string>

void printLine(const std::string& line);

// Writes "ERROR: " + message to standard error.
void printError(const std::string& message);

// Writes a line to standard error as it stands.
void printErrorLine(const std::string& line);

// Writes every line printed so far again, each to its stream, in order.
void printAgain();
