// Console output: progress lines on standard output, error lines on standard
// error, each followed by a line end and flushed at once, as the platform
// writes text to a console (platform/terminal.h). The run's lines are kept,
// so that a console opened anew can show them again.
//
// The progress line is one line of standard output redrawn in place while
// something advances. A line printed while it is on screen first ends it:
// its current state, then a line end, so that no line runs into it. That
// last state is kept with the run's lines; the states before it are not.
#pragma once

#include <functional>
#include <string>

void printLine(const std::string& line);

// Draws the progress line anew, as the source tells its current state; the
// source is asked again when the line is ended, while it is on screen.
void drawProgress(std::function<std::string()> source);

// Ends the progress line when it is on screen: its current state, then a
// line end.
void endProgress();

// Writes "ERROR: " + message to standard error.
void printError(const std::string& message);

// Writes a line to standard error as it stands.
void printErrorLine(const std::string& line);

// Whether this run has written an error (printError) so far.
bool errorPrinted();

// Writes every line printed so far again, each to its stream, in order.
void printAgain();
