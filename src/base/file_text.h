// The text of the small files the program and the programs it starts write
// (records and captured output), once read: their last lines. The platform
// reads the bytes (platform/plain_file.h).
#pragma once

#include <cstddef>
#include <string>

// The last lines of text, at most lines of them. cut tells that text is a
// file's end, not the whole file: its first line, cut by that start, is left
// out when a line end follows it.
std::string lastLinesOf(std::string text, std::size_t lines, bool cut);
