// Console output: progress lines on standard output, error lines on standard
// error, each followed by a line end and flushed at once, as the platform
// writes text to a console (platform/terminal.h). The run's lines are kept,
// so that a console opened anew can show them again.
#pragma once

#include <string>

void printLine(const std::string& line);

// Writes text to standard output as it stands, without a line end (a
// progress line redrawn in place); it is not kept.
void printText(const std::string& text);

// Writes "ERROR: " + message to standard error.
void printError(const std::string& message);

// Writes a line to standard error as it stands.
void printErrorLine(const std::string& line);

// Whether this run has written an error (printError) so far.
bool errorPrinted();

// Writes every line printed so far again, each to its stream, in order.
void printAgain();
