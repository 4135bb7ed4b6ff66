// Quoting of one argument for a Windows command line, so that the parsing of
// CommandLineToArgvW (and of the C runtime) gives back exactly that argument.
#pragma once

#include <string>

std::wstring quoteArgument(const std::wstring& argument);
